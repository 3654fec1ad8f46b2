// The editor view on its own: content scale, sizes, the timer's status queries, the
// snapshot, and the controller that creates it.

#include "plugin/editor/editor.h"
#include "plugin/controller.h"

#include "sdk/vstgui/cvstguitimer.h"
#include "tests/host/recording_peer.h"
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using qvl::plugin::Controller;
using qvl::plugin::Editor;

// A host frame that records resize requests, does what it is told meanwhile, and answers as told.
class RecordingFrame final : public OwnedObject<IPlugFrame> {
public:
    // The request is recorded before meanwhile runs, so it is on record even when meanwhile
    // releases the view; the stored answer then goes back to the editor, and kResultFalse acts as
    // the host refusing the size.
    tresult resizeView(IPlugView*, ViewRect* newSize) override {
        requests.push_back(*newSize);
        if (meanwhile) {
            meanwhile();
        }
        return answer;
    }
    // Nothing clears this list: it grows by one for each resize call, and tests read back() for
    // the latest request.
    std::vector<ViewRect> requests;
    // Empty by default; when set, it runs inside resizeView, while the editor is still in the
    // middle of its call.
    std::function<void()> meanwhile;
    tresult answer = kResultOk;
};

// The controller is initialized with a HostApplication and connected to a RecordingPeer, so
// messages it sends land in peer->messages, where queries() counts them.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order is initialize, then connect, then createView; TearDown undoes it in reverse.
        ASSERT_EQ(controller->initialize(host.get()), kResultOk);
        ASSERT_EQ(controller->connect(peer.get()), kResultOk);
        // adopt takes over the reference createView hands out, so view is the only owner the
        // fixture adds.
        view = Ref<IPlugView>::adopt(controller->createView(Vst::ViewType::kEditor));
        ASSERT_NE(view.get(), nullptr);
        // editor is a raw pointer into the object view owns and is valid only while view holds it.
        editor = dynamic_cast<Editor*>(view.get());
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        // The view goes first, so the editor is released while its controller is still connected
        // and initialized.
        view = Ref<IPlugView>();
        controller->disconnect(peer.get());
        controller->terminate();
    }

    // The result of getSize is not checked; on failure r keeps its default-constructed values.
    ViewRect size() {
        ViewRect r;
        view->getSize(&r);
        return r;
    }
    // Only messages with the id "qvl.midi.query" count; every other message the peer recorded is
    // skipped.
    int queries() const {
        int n = 0;
        for (const auto& m : peer->messages) {
            n += m.id == "qvl.midi.query" ? 1 : 0;
        }
        return n;
    }

    // owner adopts the same object, so the controller lives as long as the fixture; it is declared
    // before owner so it is already built when owner adopts it.
    Controller* controller = new Controller();
    Ref<Vst::IEditController> owner = Ref<Vst::IEditController>::adopt(controller);
    Ref<HostApplication> host = HostApplication::create();
    Ref<RecordingPeer> peer = RecordingPeer::create();
    Ref<IPlugView> view;
    Editor* editor = nullptr;
    // Tests that hand this frame to a view clear it with setFrame(nullptr) before they end.
    RecordingFrame plugFrame;
};

TEST_F(EditorTest, IsAFixedSizeX11ViewWithContentScaleAndParameterFinder) {
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_NE(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    EXPECT_NE(view->canResize(), kResultTrue);
    EXPECT_EQ(size().getWidth(), 540);
    EXPECT_EQ(size().getHeight(), 328);
    // Each of the three interfaces must be obtainable, and release balances the reference that
    // queryInterface adds.
    for (const TUID* iid :
         {&IPlugViewContentScaleSupport::iid.bytes, &Vst::IParameterFinder::iid.bytes, &IPlugView::iid.bytes}) {
        FUnknown* face = nullptr;
        ASSERT_EQ(view->queryInterface(*iid, reinterpret_cast<void**>(&face)), kResultOk);
        face->release();
    }
    // A null output pointer is refused outright rather than written through.
    EXPECT_EQ(view->queryInterface(IPlugView::iid, nullptr), kInvalidArgument);
}

TEST_F(EditorTest, ContentScalesOutOfRangeAreRefusedAndLeaveTheSize) {
    // Scales beyond 0.25 to 8 are no screen's; 3.9e6 once asked for a 2.1-billion-pixel view,
    // 60 for a back buffer of 2.5 GB.
    const float refused[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             0.f,
                             -1.f,
                             0.001f,
                             0.2499f,
                             8.001f,
                             60.f,
                             3.9e6f,
                             1e8f,
                             std::numeric_limits<float>::max()};
    // Every refused factor must return kInvalidArgument and must not reach the host frame.
    for (const float factor : refused) {
        EXPECT_EQ(editor->setContentScaleFactor(factor), kInvalidArgument) << factor;
    }
    // After all eleven refusals, the scale is still at its initial 1.0.
    EXPECT_EQ(editor->getContentScaleFactor(), 1.0);
    EXPECT_EQ(size().getWidth(), 540);
}

TEST_F(EditorTest, ContentScalesResizeTheViewThroughTheHost) {
    view->setFrame(&plugFrame);
    EXPECT_EQ(editor->setContentScaleFactor(1.0f), kResultOk);
    EXPECT_TRUE(plugFrame.requests.empty()); // unchanged: no resize
    struct Case {
        float factor;
        int32 width;
        int32 height;
    };
    // Each expected size is the 540 by 328 design size times the factor, for example 328 × 1.25 =
    // 410. The cases step both up and down from the previous scale, ending at the range limits 8
    // and 0.25, and each is checked in both the host's request and the view's own size.
    for (const Case& c : {Case{1.5f, 810, 492}, Case{1.25f, 675, 410}, Case{2.0f, 1080, 656}, Case{8.0f, 4320, 2624},
                          Case{0.25f, 135, 82}}) {
        EXPECT_EQ(editor->setContentScaleFactor(c.factor), kResultOk);
        ASSERT_FALSE(plugFrame.requests.empty());
        EXPECT_EQ(plugFrame.requests.back().getWidth(), c.width);
        EXPECT_EQ(plugFrame.requests.back().getHeight(), c.height);
        EXPECT_EQ(size().getWidth(), c.width);
        EXPECT_EQ(size().getHeight(), c.height);
    }
    view->setFrame(nullptr);
}

TEST_F(EditorTest, AHostThatRefusesTheResizeGetsEverythingBack) {
    view->setFrame(&plugFrame);
    plugFrame.answer = kResultFalse;
    // A refused resize makes the scale change fail as a whole.
    EXPECT_EQ(editor->setContentScaleFactor(1.5f), kResultFalse);
    EXPECT_EQ(editor->getContentScaleFactor(), 1.0);
    EXPECT_EQ(size().getWidth(), 540);
    EXPECT_EQ(size().getHeight(), 328);
    view->setFrame(nullptr);
}

// The host lets go of the view while it is asked to resize: the call finishes on a view that
// is still there, whatever the host answers.
TEST_F(EditorTest, AHostThatLetsGoOfTheViewWhileItResizesIt) {
    // Both answers are tried, so the view must survive its own release whether the host accepts
    // the size or refuses it.
    for (const tresult answer : {kResultOk, kResultFalse}) {
        Ref<IPlugView> resized = Ref<IPlugView>::adopt(controller->createView(Vst::ViewType::kEditor));
        auto* scale = dynamic_cast<Editor*>(resized.get());
        ASSERT_NE(scale, nullptr);
        resized->setFrame(&plugFrame);
        plugFrame.answer = answer;
        // This drops the last reference the test holds while resizeView is still running; scale
        // stays a raw pointer used afterwards.
        plugFrame.meanwhile = [&] { resized = Ref<IPlugView>(); };
        EXPECT_EQ(scale->setContentScaleFactor(1.5f), answer == kResultOk ? kResultOk : kResultFalse) << answer;
        EXPECT_EQ(resized.get(), nullptr);
    }
    // Cleared because the lambda captures resized by reference, and resized is gone once the loop
    // ends.
    plugFrame.meanwhile = {};
}

TEST_F(EditorTest, OnSizeAcceptsOnlyTheSizeOfTheContentScale) {
    ASSERT_EQ(editor->setContentScaleFactor(2.0f), kResultOk);
    // At scale 2 only 1080 by 656 fits. The design size is a valid rectangle but the wrong size,
    // hence kResultFalse; right below left is malformed, hence kInvalidArgument.
    ViewRect scaled(0, 0, 1080, 656), design(0, 0, 540, 328), inverted(10, 0, 5, 328);
    EXPECT_EQ(view->onSize(&scaled), kResultOk);
    EXPECT_EQ(view->onSize(&design), kResultFalse);
    EXPECT_EQ(view->onSize(&inverted), kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
}

// Corners anywhere in the 32-bit range: the extent is measured without overflowing, so only
// its true value decides.
TEST_F(EditorTest, OnSizeMeasuresRectanglesOfEveryRangeExactly) {
    ASSERT_EQ(editor->setContentScaleFactor(2.0f), kResultOk);
    struct Case {
        ViewRect rect;
        tresult expected;
    };
    // The last case is 2^32 − 1 − 1080 wide, which is too wide, not malformed.
    const Case cases[] = {
        {ViewRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), kResultFalse},     // 2^32 - 1 wide: no 32-bit int holds it
        {ViewRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN), kInvalidArgument}, // as far inverted
        {ViewRect(INT_MIN, 0, 0, 656), kResultFalse},                     // 2^31 wide, one more than INT_MAX
        {ViewRect(-1080, -656, 0, 0), kResultOk},
        {ViewRect(INT_MAX - 1080, INT_MAX - 656, INT_MAX, INT_MAX), kResultOk},
        {ViewRect(INT_MIN, INT_MIN, INT_MIN + 1080, INT_MIN + 656), kResultOk},
        {ViewRect(INT_MIN + 1080, 0, INT_MAX, 656), kResultFalse},
    };
    for (const Case& c : cases) {
        ViewRect rect = c.rect;
        EXPECT_EQ(view->onSize(&rect), c.expected)
            << c.rect.left << ", " << c.rect.top << ", " << c.rect.right << ", " << c.rect.bottom;
    }
}

TEST_F(EditorTest, TenTimerTicksAskForTheDeviceStatusOnce) {
    for (int tick = 1; tick <= 10; ++tick) {
        // The status query goes out on the tenth timer tick and not before.
        editor->notify(nullptr, VSTGUI::CVSTGUITimer::kMsgTimer);
        EXPECT_EQ(queries(), tick == 10 ? 1 : 0) << tick;
    }
    // A message other than the timer message leaves the tick count alone, so ten more timer ticks
    // bring exactly the second query.
    editor->notify(nullptr, "another message");
    for (int tick = 0; tick < 10; ++tick) {
        editor->notify(nullptr, VSTGUI::CVSTGUITimer::kMsgTimer);
    }
    EXPECT_EQ(queries(), 2);
}

TEST_F(EditorTest, WithoutAWindowNothingIsUnderAPoint) {
    Vst::ParamID id = 77;
    EXPECT_EQ(editor->findParameter(300, 150, id), kResultFalse);
    // On failure the id passed in is left untouched.
    EXPECT_EQ(id, 77u);
}

TEST_F(EditorTest, ASnapshotDrawsTheBackdropAtTheViewsSize) {
    auto* snapshot = dynamic_cast<qvl::plugin::IEditorSnapshot*>(editor);
    std::vector<std::uint32_t> small(10 * 10);
    // The stride of 40 bytes fits 10 pixels, so the refusal comes from the 10 by 10 size differing
    // from the view's size.
    EXPECT_EQ(snapshot->renderSnapshot(small.data(), 10, 10, 40), kInvalidArgument);
    for (const float factor : {1.0f, 1.5f}) {
        ASSERT_EQ(editor->setContentScaleFactor(factor), kResultOk);
        const ViewRect r = size();
        // The buffer holds exactly width × height pixels, with a stride of width × 4 bytes and no
        // padding.
        std::vector<std::uint32_t> pixels(static_cast<size_t>(r.getWidth()) * r.getHeight());
        ASSERT_EQ(snapshot->renderSnapshot(pixels.data(), r.getWidth(), r.getHeight(), r.getWidth() * 4), kResultOk);
        // Row 0 is a scanline's faint edge over the opaque background.
        const std::uint32_t first = pixels[0];
        // The top byte is alpha, and 0xff means fully opaque.
        EXPECT_EQ(first >> 24, 0xffu);
        // The green channel must fall within 81 to 100.
        EXPECT_LT((first >> 8) & 0xff, 101u);
        EXPECT_GT((first >> 8) & 0xff, 80u);
        // One scanline period further down at the same phase: the same pixel.
        const int period = static_cast<int>(std::lround(4 * factor));
        EXPECT_EQ(pixels[static_cast<size_t>(r.getWidth()) * period * 2], first);
    }
}

} // namespace
