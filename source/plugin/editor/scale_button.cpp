#include "plugin/editor/scale_button.h"

#include "plugin/editor/control_tag.h"
#include "plugin/editor/editor_style.h"
#include "plugin/param_ids.h"

#include "sdk/vstgui/cgraphicspath.h"

#include <utility>

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

// Room above and below the given rectangle, so the buttons are easier to hit.
constexpr CCoord kVerticalReach = 6;
constexpr CCoord kTitleMargin = 4;
constexpr const char* kEllipsis = "\xE2\x80\xA6";
constexpr const char* kOpeningBracket = "\xE3\x80\x88";

bool isArrow(int32_t tag) {
    return tag == ControlTag::scalePrevious || tag == ControlTag::scaleNext || tag == ControlTag::chordPrevious ||
           tag == ControlTag::chordNext;
}

bool isNameButton(int32_t tag) {
    return tag == ControlTag::scaleName || tag == static_cast<int32_t>(ParamId::chordEnabled);
}

// An angle bracket as a filled chevron of a font's proportions: as tall as the font size,
// a third of it wide, strokes a tenth of it thick; the vertex left for the opening one.
SharedPointer<CGraphicsPath> bracketOutline(CDrawContext& context, bool opening, CCoord fontSize) {
    const CCoord h = fontSize;
    const CCoord w = fontSize / 3;
    const CCoord t = fontSize / 10;
    const CCoord tip = opening ? 0 : w;
    const CCoord ends = opening ? w : 0;
    const CCoord band = opening ? t : -t; // the stroke lies on the open side of the outer edge
    auto path = context.createGraphicsPath();
    path->beginSubpath(CPoint(ends, 0));
    path->addLine(CPoint(tip, h / 2));
    path->addLine(CPoint(ends, h));
    path->addLine(CPoint(ends + band, h));
    path->addLine(CPoint(tip + band, h / 2));
    path->addLine(CPoint(ends + band, 0));
    path->closeSubpath();
    return path;
}

// The start of the last UTF-8 character of text (which is not empty).
size_t lastCharacterStart(const std::string& text) {
    size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
        --at;
    }
    return at;
}

} // namespace

std::string shortenToFit(CDrawContext& context, const std::string& text, CCoord avail) {
    if (context.getStringWidth(text) <= avail) {
        return text;
    }
    std::string shortened = text;
    while (!shortened.empty()) {
        shortened.erase(lastCharacterStart(shortened));
        if (context.getStringWidth(shortened + kEllipsis) <= avail) {
            break;
        }
    }
    return shortened + kEllipsis;
}

ScaleButton::ScaleButton(const CRect& rect, IControlListener* buttonListener, int32_t buttonTag,
                         const char* buttonTitle, std::function<void()> middleClick, std::function<void()> rightClick)
    : CTextButton(CRect(rect).extend(0, kVerticalReach), buttonListener, buttonTag, buttonTitle, kKickStyle),
      onMiddleClick(std::move(middleClick)),
      onRightClick(std::move(rightClick)) {
    setMouseableArea(getViewSize());
    setWantsFocus(true);
    setTextColor(kTextColour);
    setFont(makeEditorFont(kButtonFontSize).get());
    if (isNameButton(buttonTag)) {
        setTooltipText(buttonTitle);
    }
}

void ScaleButton::draw(CDrawContext* context) {
    context->setFont(getFont());
    if (isArrow(tag)) {
        // "Share" has no angle brackets: their outlines come from a family that has them, or
        // are drawn when the system has none.
        const UTF8String family = familyCovering(*getFont(), getTitle());
        SharedPointer<CGraphicsPath> outline;
        if (!family.empty()) {
            const auto arrowFont = makeOwned<CFontDesc>(*getFont());
            arrowFont->setName(family);
            outline = context->createTextPath(arrowFont.get(), getTitle());
        } else {
            outline = bracketOutline(*context, getTitle() == kOpeningBracket, getFont()->getSize());
        }
        const CPoint offset = getMouseableArea().getCenter() - outline->getBoundingBox().getCenter();
        const CGraphicsTransform placed = CGraphicsTransform().translate(offset);
        context->setDrawMode(kAntiAliasing);
        context->setFillColor(kTextColour);
        context->drawGraphicsPath(outline.get(), kPathFilled, &placed);
    } else {
        context->setFontColor(getTextColor());
        context->drawString(shortenToFit(*context, getTitle(), getWidth() - kTitleMargin), getViewSize(), kCenterText,
                            true);
    }
    setDirty(false);
}

CMouseEventResult ScaleButton::onMouseDown(CPoint& where, const CButtonState& buttons) {
    const int32_t pressed = buttons.getButtonState();
    if (pressed == kRButton && onRightClick) {
        onRightClick();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (pressed == kMButton && onMiddleClick) {
        onMiddleClick();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return CTextButton::onMouseDown(where, buttons);
}

void ScaleButton::onKeyboardEvent(KeyboardEvent& event) {
    const VirtualKey arrived = event.virt;
    if (event.virt == VirtualKey::Space) {
        event.virt = VirtualKey::Return;
    }
    CTextButton::onKeyboardEvent(event);
    event.virt = arrived;
}

} // namespace qvl::plugin
