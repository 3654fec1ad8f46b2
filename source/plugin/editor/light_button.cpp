/*
 * Draws round buttons as a cached raised disc with a one- or two-line title, and LED subclasses
 * that drop the disc and use their whole rectangle. The view is larger than the button by the glow
 * margin, while the mouseable area and the hit tests use the base rectangle. Mouse and key
 * handling keep the base CTextButton's toggling but feed it a far-away point whenever the pointer
 * leaves the shape, and record pressed and keyPressed so subclasses can light an accent while a
 * press lasts.
 */
#include "plugin/editor/light_button.h"

#include "plugin/editor/editor_style.h"
#include "plugin/editor/text_helpers.h"

#include "sdk/vstgui/cdrawcontext.h"
#include "sdk/vstgui/cgraphicspath.h"

#include <algorithm>
#include <utility>

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

// The margin around the disc's rectangle that its soft shading needs.
constexpr CCoord kGlowMargin = 5;
constexpr CCoord kDiscInset = 4;
constexpr CCoord kLedTextOffset = 6;

// True only when the button is the whole state, so a middle click with a modifier or another
// button held does not count.
bool isExactly(const CButtonState& buttons, CButton button) { return buttons.getButtonState() == button; }

// The font selected, shrunk so that the widest of texts fits avail.
void selectFittingFont(CDrawContext& context, CFontDesc* font, std::initializer_list<std::string> texts, CCoord avail) {
    context.setFont(font);
    CCoord widest = 0;
    for (const std::string& text : texts) {
        widest = std::max(widest, context.getStringWidth(text));
    }
    // Scales the size by avail over the widest width: a 13-point font whose widest text measures
    // 78 against avail 60 becomes 10 points; a zero or negative avail keeps the full size.
    if (widest > avail && avail > 0) {
        context.setFont(font, avail * font->getSize() / widest);
    }
}

} // namespace

// The view grows by the glow margin on every side so the shading drawn outside the disc is not
// clipped, while clicks stay limited to the original rectangle.
LightButton::LightButton(const CRect& rect, IControlListener* buttonListener, int32_t buttonTag,
                         const char* buttonTitle, std::function<void()> middleClick)
    : CTextButton(CRect(rect).extend(kGlowMargin, kGlowMargin), buttonListener, buttonTag, buttonTitle, kOnOffStyle),
      baseRect(rect),
      onMiddleClick(std::move(middleClick)) {
    setMouseableArea(baseRect);
    setTextColor(kTextColour);
    setTextColorHighlighted(kTextColour);
    setFont(makeEditorFont(kButtonFontSize).get());
    setWantsFocus(true);
}

void LightButton::useWholeRect(const CRect& rect) {
    baseRect = rect;
    setViewSize(rect, false);
    setMouseableArea(rect);
}

void LightButton::draw(CDrawContext* context) {
    context->setDrawMode(kAntiAliasing);
    const CRect inner = CRect(baseRect).inset(kDiscInset, kDiscInset);
    glow.draw(*context, inner, 0);

    const std::string& caption = getTitle();
    // A newline splits the title into two lines in 18-unit bands just above and below the centre;
    // without one the title is centred in the base rectangle.
    const auto feed = caption.find('\n');
    const std::string first = feed == std::string::npos ? caption : caption.substr(0, feed);
    const std::string second = feed == std::string::npos ? std::string() : caption.substr(feed + 1);
    // An empty second line measures 0 and does not affect the fit.
    selectFittingFont(*context, getFont(), {first, second}, inner.getWidth() - 12);
    context->setFontColor(getTextColor());
    if (feed != std::string::npos) {
        const CCoord cy = baseRect.getCenter().y;
        context->drawString(first, CRect(inner.left, cy - 18, inner.right, cy));
        context->drawString(second, CRect(inner.left, cy, inner.right, cy + 18));
    } else {
        context->drawString(first, baseRect);
    }
    setDirty(false);
}

bool LightButton::hitTest(const CPoint& where, const CButtonState&) {
    const CPoint centre = baseRect.getCenter();
    // The radius comes from the width alone: an 80-wide base gives 36, the disc drawn at the
    // 4-unit inset.
    const double radius = baseRect.getWidth() / 2 - kDiscInset;
    const double dx = where.x - centre.x;
    const double dy = where.y - centre.y;
    return dx * dx + dy * dy <= radius * radius;
}

CMouseEventResult LightButton::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // hitTest is virtual, so subclasses such as the wheel sectors, which share one rectangle,
    // reject clicks outside their own shape here.
    if (!hitTest(where, buttons)) {
        return kMouseEventNotHandled;
    }
    if (isExactly(buttons, kMButton) && onMiddleClick) {
        onMiddleClick();
        // The middle click runs the secondary action and asks for no further events, so the value
        // is not toggled.
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return CTextButton::onMouseDown(where, buttons);
}

CMouseEventResult LightButton::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    const bool inside = hitTest(where, buttons);
    // pressed holds only while the base is tracking a press that started here and the pointer is
    // inside.
    pressed = isEditing() && inside;
    invalid();
    // Outside the shape the base sees the pointer far away and restores the value.
    CPoint tracked = inside ? where : CPoint(-1000, -1000);
    return CTextButton::onMouseMoved(tracked, buttons);
}

CMouseEventResult LightButton::onMouseUp(CPoint& where, const CButtonState& buttons) {
    // Brings pressed and the base's tracking up to the release point before the press is cleared;
    // a release outside the shape reaches the base as a far point.
    onMouseMoved(where, buttons);
    pressed = false;
    invalid();
    CPoint tracked = hitTest(where, buttons) ? where : CPoint(-1000, -1000);
    return CTextButton::onMouseUp(tracked, buttons);
}

CMouseEventResult LightButton::onMouseCancel() {
    pressed = false;
    invalid();
    return CTextButton::onMouseCancel();
}

void LightButton::onKeyboardEvent(KeyboardEvent& event) {
    const VirtualKey arrived = event.virt;
    if (event.virt == VirtualKey::Space || event.character == U' ') {
        // Space reaches the base as Return; the original key is restored afterwards so callers see
        // what arrived.
        event.virt = VirtualKey::Return;
    }
    if (event.virt == VirtualKey::Return && event.modifiers.empty()) {
        // Key down lights the accent and key up clears it; Return with modifiers passes through
        // without changing it.
        keyPressed = event.type == EventType::KeyDown;
        invalid();
    }
    CTextButton::onKeyboardEvent(event);
    event.virt = arrived;
}

void LightButton::looseFocus() {
    // Clears the key accent, since the key-up may never arrive here.
    keyPressed = false;
    invalid();
    CTextButton::looseFocus();
}

bool LightButton::getFocusPath(CGraphicsPath& outPath) {
    outPath.addRect(CRect(baseRect).inset(2, 2));
    outPath.addRect(CRect(baseRect).inset(4, 4));
    return true;
}

ProfileLabel::ProfileLabel(const CRect& rect, IControlListener* buttonListener, int32_t buttonTag,
                           const char* buttonTitle, std::function<void()> middleClick)
    : LightButton(rect, buttonListener, buttonTag, buttonTitle, std::move(middleClick)) {
    useWholeRect(rect);
}

void ProfileLabel::draw(CDrawContext* context) {
    context->setDrawMode(kAntiAliasing);
    context->setFont(getFont());
    // The widest of the three titles fixes where every selector's LED goes.
    const CCoord widest = std::max(context->getStringWidth("PLUCKED"), context->getStringWidth("GENERAL"));
    // The LED sits 3 units into a block of label width plus 12 centred on the view, sized by the
    // widest title so every selector's LED lines up.
    const CPoint led(size.getCenter().x - (widest + 12) / 2 + 3, size.getCenter().y);
    drawLedLabel(*context, getTitle(), led, getValue() > 0.5f, showsAccent(), kTextColour, kLedTextOffset);
    setDirty(false);
}

bool ProfileLabel::hitTest(const CPoint& where, const CButtonState&) { return getMouseableArea().pointInside(where); }

StackToggle::StackToggle(const CRect& rect, IControlListener* buttonListener, int32_t buttonTag,
                         const char* buttonTitle, std::function<void()> middleClick)
    : LightButton(rect, buttonListener, buttonTag, buttonTitle, std::move(middleClick)) {
    useWholeRect(rect);
}

void StackToggle::draw(CDrawContext* context) {
    context->setDrawMode(kAntiAliasing);
    selectFittingFont(*context, getFont(), {getTitle()}, getWidth() - 12);
    const CPoint led(size.left + 3, size.getCenter().y);
    drawLedLabel(*context, getTitle(), led, getValue() > 0.5f, showsAccent(), kTextColour, kLedTextOffset);
    setDirty(false);
}

bool StackToggle::hitTest(const CPoint& where, const CButtonState&) { return getMouseableArea().pointInside(where); }

void StackToggle::takeFocus() {
    LightButton::takeFocus();
    invalid();
}

} // namespace qvl::plugin
