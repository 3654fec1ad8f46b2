/*
 * Checks a popup option menu in a 540 x 328 frame: how a click, Escape, a click outside, the arrow
 * keys and Return end it, and how a menu too long for the frame is moved and split into columns.
 * The fixture's open() builds a popup, check-style menu of numbered entries with entry 1 current,
 * pops it up in the frame and appends the menu's last result to results each time the menu reports
 * one. Tests then drive the frame's mouse and keyboard entry points and compare results.
 */
#include <gtest/gtest.h>

#include "sdk/vstgui/cframe.h"
#include "sdk/vstgui/coptionmenu.h"
#include "tests/vstgui/offscreen.h"

using namespace VSTGUI;

namespace {

struct Popup : testing::Test {
    ~Popup() override { frame->close(); }

    // A menu of count entries popped up at where; the frame keeps it alive.
    COptionMenu* open(int count, CPoint where = {10, 10}) {
        auto* menu = new COptionMenu(CRect(0, 0, 10, 10), nullptr, -1, nullptr, nullptr,
                                     COptionMenu::kPopupStyle | COptionMenu::kCheckStyle);
        for (int i = 0; i < count; ++i)
            menu->addEntry(("Entry " + std::to_string(i)).c_str());
        menu->setCurrent(1);
        // The test fails here if the menu cannot pop up.
        EXPECT_TRUE(menu->popup(frame, where, [this](COptionMenu* m) { results.push_back(m->getLastResult()); }));
        menu->forget();
        return menu;
    }

    CFrame* frame = new CFrame(CRect(0, 0, 540, 328), nullptr);
    std::vector<int32_t> results;
};

TEST_F(Popup, AClickOnAnEntryChoosesItOnceAndClosesTheMenu) {
    open(5);
    ASSERT_NE(frame->getModalView(), nullptr);
    // Rows are taken as 18 pixels tall starting at the popup's y of 10, so y = 37 lies halfway
    // into the row of index 1.
    CPoint second(20, 10 + 18 + 9); // the middle of the second row
    frame->platformOnMouseDown(second, kLButton);
    EXPECT_EQ(results, std::vector<int32_t>{1});
    EXPECT_EQ(frame->getModalView(), nullptr);
    // Closing takes the popup out of the frame altogether, not just out of the modal slot.
    EXPECT_EQ(frame->getNbViews(), 0u);
}

TEST_F(Popup, EscapeOrAClickOutsideDismissesWithMinusOne) {
    open(3);
    KeyboardEvent escape{.virt = VirtualKey::Escape};
    EXPECT_TRUE(frame->platformOnKeyboardEvent(escape));
    // A second menu opens after the first was dismissed, and each dismissal appends -1.
    open(3);
    CPoint outside(500, 300);
    frame->platformOnMouseDown(outside, kLButton);
    EXPECT_EQ(results, (std::vector<int32_t>{-1, -1}));
}

TEST_F(Popup, ArrowKeysMoveFromTheCurrentEntryAndReturnChooses) {
    open(3);
    KeyboardEvent down{.virt = VirtualKey::Down};
    // Moving starts from the current entry 1, so one Down lands on 2.
    frame->platformOnKeyboardEvent(down);
    KeyboardEvent enter{.virt = VirtualKey::Return};
    frame->platformOnKeyboardEvent(enter);
    EXPECT_EQ(results, std::vector<int32_t>{2});
}

TEST_F(Popup, ALongMenuFitsTheFrameInColumns) {
    open(66, CPoint(500, 300));
    auto bitmap = frame->renderOffscreen();
    // Moved inside the frame and spread over columns, all 66 rows are drawn.
    int inked = 0;
    // Sampling every fourth pixel both ways makes each sample stand for 16 pixels, so the
    // threshold 66 x 18 x 40 / 16 = 2970 samples is the area of 66 rows 18 tall and 40 wide.
    for (int y = 0; y < 328; y += 4)
        for (int x = 0; x < 540; x += 4)
            inked += qvl::test::Surface::pixelOf(*bitmap, x, y).alpha > 0;
    EXPECT_GT(inked, 66 * 18 * 40 / 16);
    // Up wraps at the top: 1, then 0, then 65, then 64.
    for (int i = 0; i < 3; ++i) { // from entry 1 over the top to 64
        KeyboardEvent up{.virt = VirtualKey::Up};
        frame->platformOnKeyboardEvent(up);
    }
    KeyboardEvent enter{.virt = VirtualKey::Return};
    frame->platformOnKeyboardEvent(enter);
    EXPECT_EQ(results, std::vector<int32_t>{64});
}

} // namespace
