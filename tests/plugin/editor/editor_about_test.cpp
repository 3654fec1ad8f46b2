// The About page over the editor: opening, closing by "BACK" and Escape after the event,
// a teardown that arrives after the editor closed, what the page shows, and its links.

#include "plugin/controller.h"
#include "plugin/editor/about_page.h"
#include "plugin/editor/control_tag.h"
#include "plugin/editor/editor.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/light_button.h"
#include "plugin/editor/text_link.h"

#include "editor_test_access.h"
#include "offscreen_drawing.h"

#include "sdk/vstgui/cframe.h"
#include "tests/host/recording_peer.h"
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;
using namespace qvl::plugin::testing;
using qvl::test_host::HostApplication;
using qvl::test_host::RecordingPeer;
using qvl::test_host::Ref;
using Steinberg::kResultOk;

// Only the type and virtual key are set; every other field keeps its default.
KeyboardEvent key(EventType type, VirtualKey virt) {
    KeyboardEvent event;
    event.type = type;
    event.virt = virt;
    return event;
}

// The control with tag among container's views, at any depth.
CControl* findControl(const CViewContainer& container, int32_t tag) {
    // Searches depth first in child order. A control is checked before its children are searched,
    // so the first match wins.
    for (CView* view : container.getChildren()) {
        if (auto* control = dynamic_cast<CControl*>(view); control && control->getTag() == tag) {
            return control;
        }
        if (const CViewContainer* inner = view->asViewContainer()) {
            if (CControl* found = findControl(*inner, tag)) {
                return found;
            }
        }
    }
    return nullptr;
}

// An editor with its frame built, as after open, but without a host window.
class EditorAbout : public ::testing::Test {
protected:
    // The controller is initialized with the host and connected to the peer before the frame is
    // built; a failed assertion skips the test body.
    void SetUp() override {
        ASSERT_EQ(controller->initialize(host.get()), kResultOk);
        ASSERT_EQ(controller->connect(peer.get()), kResultOk);
        EditorTestAccess::buildFrame(*editor);
    }
    // Runs in the reverse order of SetUp: the editor closes its frame before the controller is
    // disconnected and terminated.
    void TearDown() override {
        editor->close();
        controller->disconnect(peer.get());
        controller->terminate();
    }

    CFrame* frame() const { return editor->getFrame(); }
    // Null when no modal view is shown, or when the modal view is not an AboutPage.
    AboutPage* page() const { return dynamic_cast<AboutPage*>(frame()->getModalView()); }
    // Sent through the frame as the platform would send it; the result is whether any view handled
    // the key.
    bool pressKey(VirtualKey virt, EventType type = EventType::KeyDown) {
        KeyboardEvent event = key(type, virt);
        return frame()->platformOnKeyboardEvent(event);
    }
    // After closing, the frame has its former child count again and the focus is back on the
    // "MORE" button.
    void expectClosed() {
        EXPECT_FALSE(EditorTestAccess::aboutOpen(*editor));
        EXPECT_EQ(frame()->getModalView(), nullptr);
        EXPECT_EQ(frame()->getNbViews(), viewsWithoutPage);
        EXPECT_EQ(frame()->getFocusView(), EditorTestAccess::moreButton(*editor));
    }

    Controller* controller = new Controller();
    // The Refs adopt the controller and editor, so they are released with the fixture, while the
    // raw pointers are kept for calls.
    Ref<Steinberg::Vst::IEditController> owner = Ref<Steinberg::Vst::IEditController>::adopt(controller);
    Ref<HostApplication> host = HostApplication::create();
    Ref<RecordingPeer> peer = RecordingPeer::create();
    Editor* editor = new Editor(controller, nullptr);
    Ref<Steinberg::IPlugView> view = Ref<Steinberg::IPlugView>::adopt(editor);
    // Each test records this before opening the page, so expectClosed can compare against it.
    uint32_t viewsWithoutPage = 0;
};

TEST_F(EditorAbout, OpensOnceOverTheWholeEditorAndEscapeClosesItAfterTheKey) {
    viewsWithoutPage = frame()->getNbViews();
    EditorTestAccess::showAbout(*editor);
    ASSERT_NE(page(), nullptr);
    EXPECT_TRUE(EditorTestAccess::aboutOpen(*editor));
    // The page covers the whole 540 by 328 editor.
    EXPECT_EQ(page()->getViewSize(), CRect(0, 0, 540, 328));
    // The page is added as the frame's last child, so it draws on top of everything else.
    EXPECT_EQ(frame()->getView(frame()->getNbViews() - 1), page());
    EXPECT_EQ(frame()->getNbViews(), viewsWithoutPage + 1);

    AboutPage* first = page();
    // A second request while the page is open reuses it and adds no view.
    EditorTestAccess::showAbout(*editor); // a second "MORE" while open
    EXPECT_EQ(page(), first);
    EXPECT_EQ(frame()->getNbViews(), viewsWithoutPage + 1);

    // Other keys, and Escape's release, leave it open.
    EXPECT_FALSE(pressKey(VirtualKey::Escape, EventType::KeyUp));
    EXPECT_FALSE(pressKey(VirtualKey::Left));
    EXPECT_EQ(page(), first);

    // With the focus on a link, Escape still reaches the page.
    frame()->setFocusView(findControl(*first, ControlTag::supportLink));
    EXPECT_TRUE(pressKey(VirtualKey::Escape));
    expectClosed();

    EditorTestAccess::showAbout(*editor);
    ASSERT_NE(page(), nullptr);
    // Outside any event, dismissal happens at once; a second dismissal finds nothing to close and
    // leaves the state as it was.
    EditorTestAccess::dismissAbout(*editor); // outside any event: at once
    expectClosed();
    EditorTestAccess::dismissAbout(*editor); // nothing left to close
    expectClosed();
}

// Does what the editor does with a "BACK" press, and notes whether the page was still
// there right after asking for it to close.
struct BackListener : IControlListener {
    BackListener(Editor* owner, CFrame* shown) : editor(owner), frame(shown) {}
    Editor* editor;
    CFrame* frame;
    std::vector<bool> openAfterDismiss;
    // Only the press, where the value is 1, dismisses; the release back to 0 is ignored.
    void valueChanged(CControl* control) override {
        if (control->getValue() > 0.5f) {
            EditorTestAccess::dismissAbout(*editor);
            // Records whether the modal view still exists right after asking for the page to
            // close.
            openAfterDismiss.push_back(frame->getModalView() != nullptr);
        }
    }
};

TEST_F(EditorAbout, BackClosesThePageOnlyOnceItsClickHasBeenProcessed) {
    viewsWithoutPage = frame()->getNbViews();
    EditorTestAccess::showAbout(*editor);
    ASSERT_NE(page(), nullptr);
    CControl* back = findControl(*page(), ControlTag::back);
    ASSERT_NE(back, nullptr);
    // The editor is the button's own listener; it is replaced here so the test can observe the
    // dismissal.
    EXPECT_EQ(back->getListener(), editor);
    BackListener listener(editor, frame());
    back->setListener(&listener);

    CPoint where(484, 56); // the middle of "BACK"
    frame()->platformOnMouseDown(where, CButtonState(kLButton));
    // Inside the click the page is still present, so the close waits until the event is done; by
    // the time the mouse-down returns, it is gone.
    EXPECT_EQ(listener.openAfterDismiss, std::vector<bool>{true});
    expectClosed();
    // The release arrives after the page has closed and changes nothing.
    frame()->platformOnMouseUp(where, CButtonState(kLButton));
    expectClosed();
}

TEST_F(EditorAbout, ATeardownArrivingAfterTheEditorClosedDoesNothing) {
    EditorTestAccess::showAbout(*editor);
    // The teardown is taken while the page is open, then run after the editor closed.
    const std::function<void()> late = EditorTestAccess::aboutTeardown(*editor);
    editor->close();
    // With no frame at all, the late teardown does nothing.
    late(); // no frame at all
    EXPECT_FALSE(EditorTestAccess::aboutOpen(*editor));

    // Opened again: the old teardown must not close the new page.
    EditorTestAccess::buildFrame(*editor);
    EditorTestAccess::showAbout(*editor);
    // The old teardown belongs to the closed page and leaves the new one open.
    late();
    EXPECT_TRUE(EditorTestAccess::aboutOpen(*editor));
    EXPECT_NE(page(), nullptr);
    // A teardown fetched for the current page does close it.
    EditorTestAccess::aboutTeardown (*editor)(); // while the editor lives, it closes
    EXPECT_FALSE(EditorTestAccess::aboutOpen(*editor));
}

TEST_F(EditorAbout, ShowsItsLinesArtworkAndBackOverItsOwnBackdrop) {
    EditorTestAccess::showAbout(*editor);
    const Drawing shown{frame()->renderOffscreen(), 1};
    // The same page drawn alone, with nothing behind it, as the reference to compare against.
    const Drawing bare = drawAlone(new AboutPage({}), CRect(0, 0, 540, 328), 1);
    // Counts differing pixels, sampled at pixel centres, inside the box.
    auto differing = [&](const Box& box) {
        int n = 0;
        for (double y = box.top + 0.5; y < box.bottom; ++y) {
            for (double x = box.left + 0.5; x < box.right; ++x) {
                n += shown.at(x, y) != bare.at(x, y) ? 1 : 0;
            }
        }
        return n;
    };
    struct Part {
        const char* what;
        Box box;
    };
    for (const Part& p :
         {Part{"title", {20, 80, 244, 100}}, Part{"portrait", {20, 100, 244, 208}},
          Part{"copyright", {20, 208, 244, 228}}, Part{"rights", {20, 228, 244, 248}}, Part{"BACK", {444, 16, 524, 96}},
          Part{"wordmark", {264, 296, 520, 308}}, Part{"support address", {20, 296, 244, 308}}}) {
        // More than 20 differing pixels shows that something is drawn in each part beyond the
        // page's own backdrop.
        EXPECT_GT(differing(p.box), 20) << p.what;
    }
    // These areas must match exactly: nothing is drawn there over the backdrop.
    EXPECT_EQ(differing({260, 110, 520, 280}), 0);
    EXPECT_EQ(differing({20, 250, 244, 294}), 0);
}

struct LinkColourCase {
    const char* name;
    int32_t tag;
    CColor colour;
};

class TextLinkColour : public ::testing::TestWithParam<LinkColourCase> {};

TEST_P(TextLinkColour, DrawsOnlyItsTitleCentredInItsColour) {
    const LinkColourCase& c = GetParam();
    // A 224-wide link inside a 264-wide canvas, drawn at scale 2.
    const Drawing drawing =
        drawAlone(new TextLink(CRect(20, 10, 244, 30), nullptr, c.tag, "support@quorvel.com", kCenterText),
                  CRect(0, 0, 264, 40), 2);
    const std::optional<Box> ink = drawing.ink();
    ASSERT_TRUE(ink.has_value());
    // The ink's centre sits near 132, the middle of 20..244.
    EXPECT_NEAR((ink->left + ink->right) / 2, 132, 1.5);
    // Ink starting right of 30 and below 12 means no frame or fill was drawn at the link's edges.
    EXPECT_GT(ink->left, 30); // no frame or background
    EXPECT_GT(ink->top, 12);
    int solid = 0;
    int foreign = 0;
    // Quarter offsets with half steps hit each device pixel centre at scale 2.
    for (double y = 10.25; y < 30; y += 0.5) {
        for (double x = 20.25; x < 244; x += 0.5) {
            const CColor p = drawing.at(x, y);
            // Only fully opaque pixels count, so antialiased edges can't fail the colour check.
            if (p.alpha == 255) {
                solid += p == c.colour ? 1 : 0;
                foreign += p == c.colour ? 0 : 1;
            }
        }
    }
    EXPECT_GT(solid, 50);
    EXPECT_EQ(foreign, 0);
}

// The maker link is drawn in the text colour and the support link in the accent colour.
INSTANTIATE_TEST_SUITE_P(Tags, TextLinkColour,
                         ::testing::Values(LinkColourCase{"maker", ControlTag::makerLink, kTextColour},
                                           LinkColourCase{"support", ControlTag::supportLink, kAccentColour}),
                         [](const ::testing::TestParamInfo<LinkColourCase>& param) { return param.param.name; });

TEST(TextLink, SpaceReturnAndAClickPressAndReleaseIt) {
    struct Recorder : IControlListener {
        std::vector<float> values;
        void valueChanged(CControl* control) override { values.push_back(control->getValue()); }
    };
    for (const VirtualKey virt : {VirtualKey::Space, VirtualKey::Return}) {
        Recorder recorder;
        auto link = owned(new TextLink(CRect(0, 0, 100, 20), &recorder, ControlTag::makerLink, "x", kCenterText));
        EXPECT_TRUE(link->wantsFocus());
        KeyboardEvent down = key(EventType::KeyDown, virt);
        // The key is consumed and its virtual key is left unchanged.
        link->onKeyboardEvent(down);
        EXPECT_TRUE(down.consumed);
        EXPECT_EQ(down.virt, virt);
        KeyboardEvent up = key(EventType::KeyUp, virt);
        link->onKeyboardEvent(up);
        // Key down reports a press (1) and key up a release (0).
        EXPECT_EQ(recorder.values, (std::vector<float>{1, 0}));
    }
    Recorder recorder;
    auto link = owned(new TextLink(CRect(0, 0, 100, 20), &recorder, ControlTag::makerLink, "x", kCenterText));
    CPoint where(50, 10);
    // A click yields the same press and release as the keys.
    link->onMouseDown(where, CButtonState(kLButton));
    link->onMouseUp(where, CButtonState(kLButton));
    EXPECT_EQ(recorder.values, (std::vector<float>{1, 0}));
    KeyboardEvent other = key(EventType::KeyDown, VirtualKey::Escape);
    link->onKeyboardEvent(other);
    // Escape is left unconsumed, so it can reach an enclosing page.
    EXPECT_FALSE(other.consumed);
}

} // namespace
