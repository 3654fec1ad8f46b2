// A frame closed from inside a call that reached one of its views, as a host closes the
// window from beginEdit, performEdit or endEdit: the view and the frame outlive the call
// whichever way it came in (a drag, the wheel and its rest timer, the same in a modal view,
// a key, a focus change). The address sanitizer watches for any use after free.

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include "sdk/vstgui/cframe.h"
#include "sdk/vstgui/cknob.h"
#include "tests/vstgui/manual_run_loop.h"

using namespace VSTGUI;

namespace {

enum class Moment { beginEdit, valueChanged, endEdit };
// The wheel's gesture ends on its rest timer.
enum class Entry { drag, wheel, modalWheel, key };

std::ostream& operator<<(std::ostream& out, Moment m) {
    constexpr const char* names[] = {"beginEdit", "valueChanged", "endEdit"};
    return out << names[static_cast<int>(m)];
}

std::ostream& operator<<(std::ostream& out, Entry e) {
    constexpr const char* names[] = {"drag", "wheel", "modal wheel", "key"};
    return out << names[static_cast<int>(e)];
}

// The editor and the listener of the frame's controls in one: it closes the frame at the
// chosen moment, once, and counts the gestures it hears.
struct ClosingHost : VSTGUIEditorInterface, IControlListener {
    void beginEdit(int32_t) override {
        ++begins;
        closeAt(Moment::beginEdit);
    }
    void endEdit(int32_t) override {
        ++ends;
        closeAt(Moment::endEdit);
    }
    void valueChanged(CControl*) override { closeAt(Moment::valueChanged); }

    void closeAt(Moment now) {
        if (now == moment && owner) {
            std::exchange(owner, nullptr)->close();
            ++closes;
        }
    }

    Moment moment{};
    CFrame* owner{nullptr};
    int begins{0};
    int ends{0};
    int closes{0};
};

class ClosedInCallback : public testing::TestWithParam<std::tuple<Moment, Entry>> {
protected:
    ClosedInCallback() {
        host.moment = std::get<Moment>(GetParam());
        host.owner = frame;
        frame->setRunLoop(loop);
        // One container between the frame and the knob, as in the editor.
        panel->addView(knob);
        frame->addView(panel);
    }
    ~ClosedInCallback() override {
        if (host.owner)
            frame->close();
    }

    void enter(Entry entry) {
        CPoint p(50, 50);
        switch (entry) {
            case Entry::drag:
                frame->platformOnMouseDown(p, kLButton);
                p.y -= 10;
                if (host.owner)
                    frame->platformOnMouseMoved(p, kLButton);
                if (host.owner)
                    frame->platformOnMouseUp(p, 0);
                return;
            case Entry::modalWheel:
                frame->removeView(panel, false);
                ASSERT_TRUE(frame->beginModalViewSession(panel));
                [[fallthrough]];
            case Entry::wheel:
                frame->platformOnMouseWheel(p, kMouseWheelAxisY, 1, 0);
                loop->advance(500); // the gesture ends once the wheel rests
                return;
            case Entry::key: {
                frame->setFocusView(knob);
                KeyboardEvent up{.virt = VirtualKey::Up};
                frame->platformOnKeyboardEvent(up);
                return;
            }
        }
    }

    ClosingHost host;
    std::shared_ptr<qvl::test::ManualRunLoop> loop = std::make_shared<qvl::test::ManualRunLoop>();
    CFrame* frame = new CFrame(CRect(0, 0, 100, 100), &host);
    CViewContainer* panel = new CViewContainer(CRect(0, 0, 100, 100));
    CKnob* knob = new CKnob(CRect(0, 0, 100, 100), &host, 7, nullptr, nullptr);
};

TEST_P(ClosedInCallback, TheViewsOutliveTheCallAndTheGestureEnds) {
    enter(std::get<Entry>(GetParam()));
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    EXPECT_EQ(loop->timerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryMomentByEveryEntry, ClosedInCallback,
                         testing::Combine(testing::Values(Moment::beginEdit, Moment::valueChanged, Moment::endEdit),
                                          testing::Values(Entry::drag, Entry::wheel, Entry::modalWheel, Entry::key)));

// A view that closes the frame when it loses or gains the focus, as an edit it ends or
// begins there may.
class FocusClosing : public CView {
public:
    FocusClosing(const CRect& r, CFrame*& frame, bool onLoss) : CView(r), owner(frame), closeOnLoss(onLoss) {
        setWantsFocus(true);
    }
    void looseFocus() override {
        if (closeOnLoss)
            close();
    }
    void takeFocus() override {
        ++focusTaken;
        if (!closeOnLoss)
            close();
    }
    int focusTaken{0};

private:
    void close() {
        if (owner)
            std::exchange(owner, nullptr)->close();
    }
    CFrame*& owner;
    bool closeOnLoss;
};

class FocusChangeClosing : public testing::TestWithParam<bool> {};

TEST_P(FocusChangeClosing, TheViewsOutliveTheChangeAndTheNextViewIsNotFocused) {
    CFrame* frame = new CFrame(CRect(0, 0, 100, 100), nullptr);
    CFrame* owner = frame;
    const bool onLoss = GetParam();
    auto* first = new FocusClosing(CRect(0, 0, 50, 50), owner, onLoss);
    auto* second = new FocusClosing(CRect(50, 0, 100, 50), owner, false);
    first->remember(); // to read it afterwards
    frame->addView(first);
    frame->addView(second);
    if (onLoss) {
        frame->setFocusView(first);
        frame->advanceNextFocusView(first); // Tab: first loses the focus and closes
    } else {
        frame->advanceNextFocusView(nullptr); // first takes the focus and closes
    }
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(first->focusTaken, 1);
    first->forget();
}

INSTANTIATE_TEST_SUITE_P(LossOrGain, FocusChangeClosing, testing::Bool());

} // namespace
