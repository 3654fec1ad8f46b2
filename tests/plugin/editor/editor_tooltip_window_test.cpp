// Tooltips in the editor window under real pointer input on a private X display: the
// text appears after the pointer has rested, near it and wholly inside the window.

#include "plugin/editor/editor_style.h"
#include "plugin/editor/text_helpers.h"

#include "sdk/vstgui/tooltip_overlay.h"
#include "tests/plugin/editor/bundle_editor_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace std::chrono_literals;

struct Backdrop {
    int left, top, right, bottom; // pixels, inclusive
    int width() const { return right - left + 1; }
};

std::uint32_t rgb(const VSTGUI::CColor& c) {
    return 0xff000000u | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
}

// Where the tooltip's backdrop colour is in the window's picture; none when it is nowhere.
std::optional<Backdrop> findBackdrop(const qvl::platform::Screenshot& shot) {
    const std::uint32_t back = rgb(VSTGUI::TooltipOverlay::kBackColor);
    std::optional<Backdrop> box;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (shot.at(x, y) != back) {
                continue;
            }
            if (!box) {
                box = Backdrop{x, y, x, y};
            }
            box->left = std::min(box->left, x);
            box->right = std::max(box->right, x);
            box->top = std::min(box->top, y);
            box->bottom = std::max(box->bottom, y);
        }
    }
    return box;
}

class EditorTooltipWindow : public BundleEditorTest {
protected:
    static void SetUpTestSuite() { qvl::plugin::installEditorFont(QVL_SHARE_FONT_DIR); }

    void SetUp() override {
        BundleEditorTest::SetUp();
        if (!plugin) {
            return;
        }
        ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
        editorHost->run(150ms);
    }

    // Rests the pointer at (x, y) and waits up to four seconds for a tooltip; also
    // answers how long it took.
    std::optional<Backdrop> restAt(int x, int y, std::chrono::milliseconds* took = nullptr) {
        editorHost->window().movePointer(x, y);
        const auto start = std::chrono::steady_clock::now();
        std::optional<Backdrop> box;
        while (!box && std::chrono::steady_clock::now() - start < 4s) {
            editorHost->run(100ms);
            box = findBackdrop(editorHost->window().screenshot());
        }
        if (took != nullptr) {
            *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        }
        return box;
    }
    // The backdrop of a text: 6 units of margin either side, less the 1-unit border.
    static double expectedWidth(const std::string& text) {
        return std::ceil(qvl::plugin::measureTextWidth(text)) + 12 - 2;
    }
};

TEST_F(EditorTooltipWindow, RestingOnPercShowsPercussionAndMovingAwayHidesIt) {
    editorHost->window().movePointer(300, 80);
    editorHost->run(300ms);
    EXPECT_FALSE(findBackdrop(editorHost->window().screenshot())) << "shown before the pointer rested";

    std::chrono::milliseconds took{};
    const auto box = restAt(301, 80, &took);
    ASSERT_TRUE(box);
    saveScreenshot("editor-tooltip-perc.png");
    EXPECT_GE(took, 1000ms);
    EXPECT_NEAR(box->width(), expectedWidth("Percussion"), 1.0);
    // Just below the pointer.
    EXPECT_NEAR(box->left, 302, 1.0);
    EXPECT_GT(box->top, 80);
    EXPECT_LT(box->top, 110);

    editorHost->window().movePointer(200, 6); // the bare backdrop above the scale selector
    std::optional<Backdrop> left = box;
    for (int attempt = 0; attempt < 20 && left; ++attempt) {
        editorHost->run(100ms);
        left = findBackdrop(editorHost->window().screenshot());
    }
    EXPECT_FALSE(left);
}

TEST_F(EditorTooltipWindow, MoreHasNone) {
    editorHost->window().movePointer(484, 240);
    editorHost->run(200ms);
    EXPECT_FALSE(restAt(485, 240));
}

// The controls of the right-hand column have the longest texts: shifted left, they are
// whole inside the window.
TEST_F(EditorTooltipWindow, TooltipsNearTheRightEdgeAreWhole) {
    struct Case {
        int x, y;
        const char* text;
        const char* screenshot;
    };
    for (const Case& c : {Case{500, 56, "Percussion single channel", "editor-tooltip-sngl.png"},
                          Case{499, 32, "MIDI device out", "editor-tooltip-midi.png"}}) {
        const auto box = restAt(c.x, c.y);
        ASSERT_TRUE(box) << c.text;
        EXPECT_NEAR(box->width(), expectedWidth(c.text), 1.0) << c.text;
        EXPECT_LE(box->right, 540 - 2) << c.text;
        EXPECT_GT(box->left, 260) << c.text;
        saveScreenshot(c.screenshot);
        editorHost->window().movePointer(200, 6);
        editorHost->run(200ms);
    }
}

} // namespace
