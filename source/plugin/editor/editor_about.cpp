// The About page over the editor window: opened by "MORE", closed by "BACK" or Escape.

#include "plugin/editor/about_links.h"
#include "plugin/editor/about_page.h"
#include "plugin/editor/artwork.h"
#include "plugin/editor/background_scanlines.h"
#include "plugin/editor/control_tag.h"
#include "plugin/editor/editor.h"
#include "plugin/editor/light_button.h"
#include "plugin/editor/shaped_controls.h"
#include "plugin/editor/text_link.h"

#include "sdk/vstgui/cframe.h"

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

// Title, portrait, copyright and rights lines in a column centred vertically on the left;
// "BACK" at the top right over the wordmark; the support address at the bottom left.
void addAboutViews(AboutPage& page, IControlListener* listener) {
    const CCoord s = page.getWidth() * 0.2;
    const CCoord top = (kEditorHeight - (s + 60)) * 0.5;
    makeLabel(page, CRect(20, top, 244, top + 20), kAboutTitle, kCenterText);
    page.addView(new PortraitView(CRect(20, top + 20, 244, top + 20 + s), kArtworkColour));
    page.addView(new TextLink(CRect(20, top + 20 + s, 244, top + 40 + s), listener, ControlTag::makerLink,
                              kMakerCopyright, kCenterText));
    makeLabel(page, CRect(20, top + 40 + s, 244, top + 60 + s), kRightsReserved, kCenterText);

    auto* controls = new ShapedControls(CRect(0, 0, kEditorWidth, 304));
    controls->setMouseableArea(CRect(260, 0, kEditorWidth, 304));
    auto* back = new LightButton(CRect(444, 16, 524, 96), listener, ControlTag::back, "BACK", {});
    back->setStyle(CTextButton::kKickStyle);
    controls->addView(back);
    page.addView(controls);

    page.addView(new AppWordmark());
    page.addView(
        new TextLink(CRect(20, 296, 244, 308), listener, ControlTag::supportLink, kSupportAddress, kCenterText));
}

} // namespace

void Editor::showAbout() {
    if (frame == nullptr || aboutOpen) {
        return;
    }
    auto* page = new AboutPage(aboutCloseAction());
    addAboutViews(*page, this);
    const std::optional<ModalViewSessionID> session = frame->beginModalViewSession(page);
    if (!session) {
        page->forget();
        return;
    }
    aboutSessionId = *session;
    aboutOpen = true;
    refreshFromController();
}

void Editor::dismissAbout() {
    if (frame == nullptr || !aboutOpen) {
        return;
    }
    // The page goes after the event that asked for it, so the pressed "BACK" outlives
    // its own click.
    if (!frame->doAfterEventProcessing(aboutTeardown())) {
        finishDismissAbout();
    }
}

std::function<void()> Editor::aboutCloseAction() {
    return [this] { dismissAbout(); };
}

std::function<void()> Editor::aboutTeardown() {
    return [this, alive = std::weak_ptr<std::uint8_t>(aliveToken)] {
        if (!alive.expired()) {
            finishDismissAbout();
        }
    };
}

void Editor::finishDismissAbout() {
    if (frame == nullptr || !aboutOpen) {
        return;
    }
    frame->endModalViewSession(aboutSessionId);
    aboutOpen = false;
    frame->setFocusView(moreButton);
    frame->invalid();
}

} // namespace qvl::plugin
