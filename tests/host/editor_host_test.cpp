// The test host's embedding check: a plug-in window without _XEMBED_INFO fails the
// attach, as it does in hosts that embed with XEmbed.

#include "tests/host/editor_host.h"
#include "tests/host/host_error.h"
#include "tests/host/private_display.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;

// A view whose window knows nothing of XEmbed: a plain child of the host's window.
class PlainWindowView final : public OwnedObject<IPlugView> {
public:
    tresult isPlatformTypeSupported(FIDString) override { return kResultOk; }
    tresult attached(void* parent, FIDString) override {
        window =
            qvl::platform::X11HostWindow::create(qvl::test::privateDisplay(), 40, 30, "plain",
                                                 static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parent)));
        return window ? kResultOk : kResultFalse;
    }
    tresult removed() override {
        ++removals;
        window.reset();
        return kResultOk;
    }
    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override {
        *size = ViewRect(0, 0, 40, 30);
        return kResultOk;
    }
    tresult onSize(ViewRect*) override { return kResultOk; }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame*) override { return kResultOk; }
    tresult canResize() override { return kResultFalse; }
    tresult checkSizeConstraint(ViewRect*) override { return kResultOk; }

    std::unique_ptr<qvl::platform::X11HostWindow> window;
    int removals = 0;
};

TEST(EditorHostEmbedding, AWindowWithoutXEmbedInfoFailsTheAttachAndIsRemoved) {
    if (qvl::test::privateDisplay().empty()) {
        GTEST_SKIP() << "no X server (Xvfb) could be started";
    }
    EditorHost host(qvl::test::privateDisplay());
    PlainWindowView view;
    EXPECT_THROW(host.attach(&view), HostError);
    EXPECT_EQ(view.removals, 1);
    EXPECT_EQ(view.borrowedReferences(), 0);

    // The check itself, on a window of its own that has the property missing.
    auto other = qvl::platform::X11HostWindow::create(qvl::test::privateDisplay(), 40, 30, "other");
    ASSERT_TRUE(other);
    EXPECT_FALSE(host.window().xembedInfo(other->windowId()));
    EXPECT_FALSE(host.window().embed(other->windowId()));
    EXPECT_EQ(host.detach(), kResultFalse); // nothing left attached
}

} // namespace
