/*
 * A kick-style text button that draws only its title, in the editor font at size 14 with the
 * alignment it was given. Space presses it as Return does.
 */
#include "plugin/editor/text_link.h"

#include "plugin/editor/control_tag.h"
#include "plugin/editor/editor_style.h"

#include "sdk/vstgui/cdrawcontext.h"

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

constexpr CCoord kLinkFontSize = 14;

} // namespace

TextLink::TextLink(const CRect& rect, IControlListener* linkListener, int32_t linkTag, const char* linkTitle,
                   CHoriTxtAlign titleAlignment)
    : CTextButton(rect, linkListener, linkTag, linkTitle, kKickStyle), alignment(titleAlignment) {
    // Transparent because draw paints no background, only the title text.
    setTransparency(true);
    setWantsFocus(true);
    setFont(makeEditorFont(kLinkFontSize).get());
}

TextLink::~TextLink() = default;

void TextLink::draw(CDrawContext* context) {
    context->setFont(getFont());
    context->setFontColor(getTag() == ControlTag::makerLink ? kTextColour : kAccentColour);
    context->drawString(getTitle(), getViewSize(), alignment, true);
    setDirty(false);
}

void TextLink::onKeyboardEvent(KeyboardEvent& event) {
    if (event.virt != VirtualKey::Space) {
        CTextButton::onKeyboardEvent(event);
        return;
    }
    // Space becomes Return only for the base handler's call. It is set back afterwards, so the
    // caller sees the event's key unchanged.
    event.virt = VirtualKey::Return;
    CTextButton::onKeyboardEvent(event);
    event.virt = VirtualKey::Space;
}

} // namespace qvl::plugin
