/*
 * Builds the About page: a container the size of the editor in the opaque background colour, with
 * the scanline backdrop as its first child. Escape closes the page through the stored callback.
 * makeLabel adds text views in the page's font and colours that ignore the mouse.
 */
#include "plugin/editor/about_page.h"

#include <utility>

#include "plugin/editor/background_scanlines.h"
#include "plugin/editor/editor_style.h"

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

constexpr CCoord kLabelFontSize = 14;

} // namespace

AboutPage::AboutPage(std::function<void()> closeAction)
    : CViewContainer(CRect(0, 0, kEditorWidth, kEditorHeight)), onClose(std::move(closeAction)) {
    setBackgroundColor(kBackgroundColour);
    setTransparency(false);
    // The backdrop is added first, so views added later draw over it.
    addView(new BackgroundScanlines());
}

AboutPage::~AboutPage() = default;

void AboutPage::onKeyboardEvent(KeyboardEvent& event) {
    if (event.type == EventType::KeyDown && event.virt == VirtualKey::Escape) {
        // Escape is consumed even when no close action is set, so it does not travel further.
        // Every other event goes to the base class.
        event.consumed = true;
        if (onClose) {
            onClose();
        }
        return;
    }
    CViewContainer::onKeyboardEvent(event);
}

CTextLabel* makeLabel(CViewContainer& container, const CRect& rect, const char* text, CHoriTxtAlign alignment) {
    auto* label = new CTextLabel(rect, text, nullptr, 0);
    label->setFont(makeEditorFont(kLabelFontSize).get());
    label->setFontColor(kTextColour);
    label->setTransparency(true);
    // The back and frame colours match the page, so the label blends in even if it is drawn
    // opaque.
    label->setBackColor(kBackgroundColour);
    label->setFrameColor(kBackgroundColour);
    label->setHoriAlign(alignment);
    // The label ignores the mouse, so it takes no clicks.
    label->setMouseEnabled(false);
    container.addView(label);
    return label;
}

} // namespace qvl::plugin
