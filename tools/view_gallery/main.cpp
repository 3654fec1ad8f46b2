// quorvel-view-gallery DIR: draws each editor view class in each of its states offscreen,
// at scales 1 and 2, into DIR/<view>-<state>@<scale>x.png, for people to look at.

#include "plugin/editor/artwork.h"
#include "plugin/editor/control_tag.h"
#include "plugin/editor/dragger.h"
#include "plugin/editor/edge_knob.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/light_button.h"
#include "plugin/editor/scale_button.h"
#include "plugin/param_ids.h"

#include "sdk/vstgui/cframe.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;

struct Entry {
    std::string name;
    CRect frame;
    std::function<CView*()> make;
};

KeyboardEvent returnDown() {
    KeyboardEvent event;
    event.virt = VirtualKey::Return;
    return event;
}

// One button in a state: "off", "on", "pressed" (pointer held inside), "accent" (key held).
template <typename Button>
std::function<CView*()> button(const CRect& rect, const char* title, const std::string& state) {
    return [=] {
        auto* view = new Button(rect, nullptr, 0, title, {});
        if (state == "on")
            view->setValue(1);
        if (state == "pressed") {
            CPoint where = view->getMouseableArea().getCenter();
            view->onMouseDown(where, CButtonState(kLButton));
            view->onMouseMoved(where, CButtonState(kLButton));
        }
        if (state == "accent") {
            KeyboardEvent event = returnDown();
            view->onKeyboardEvent(event);
        }
        return view;
    };
}

// A scale or chord selector button: "off", "pressed" (pointer held inside), "accent" (the
// refresh's colour for an applied scale or a chord in use).
std::function<CView*()> selector(int32_t tag, const char* title, const std::string& state) {
    return [=] {
        auto* view = new ScaleButton(CRect(0, 6, 100, 26), nullptr, tag, title, [] {}, {});
        if (state == "pressed") {
            CPoint where = view->getMouseableArea().getCenter();
            view->onMouseDown(where, CButtonState(kLButton));
        }
        if (state == "accent")
            view->setTextColor(kAccentColour);
        return view;
    };
}

std::function<CView*()> dragger(ParamId id, const char* label, float value) {
    return [=] {
        auto* view = new Dragger(CRect(0, 0, 120, 24), nullptr, static_cast<int32_t>(id), label, [] {});
        view->setValueNormalized(value);
        return view;
    };
}

// An edge knob at a value; the threshold knob with an input level and, when waiting, in the
// first half-second of its blink (threshold arc hidden).
std::function<CView*()> knob(ParamId id, float value, double level = 0, bool waiting = false) {
    return [=] {
        auto* view = new EdgeKnob(CRect(5, 5, 65, 65), nullptr, static_cast<int32_t>(id), [] {});
        view->setValueNormalized(value);
        view->setInputEnvelope(level);
        view->setWaitingForQuiet(waiting);
        return view;
    };
}

std::vector<Entry> entries() {
    std::vector<Entry> list;
    for (const std::string state : {"off", "on", "pressed", "accent"}) {
        list.push_back(
            {"LightButton-" + state, CRect(0, 0, 60, 60), button<LightButton>(CRect(5, 5, 55, 55), "MORE", state)});
        list.push_back({"ProfileLabel-" + state, CRect(0, 0, 100, 24),
                        button<ProfileLabel>(CRect(0, 0, 100, 24), "PLUCKED", state)});
        list.push_back({"StackToggle-" + state, CRect(0, 0, 100, 24),
                        button<StackToggle>(CRect(0, 0, 100, 24), "POLYPHONY", state)});
    }
    for (const std::string state : {"off", "pressed", "accent"}) {
        list.push_back({"ScaleButton-arrow-" + state, CRect(0, 0, 100, 32),
                        selector(ControlTag::scaleNext, "\xE3\x80\x89", state)});
        list.push_back({"ScaleButton-name-" + state, CRect(0, 0, 100, 32),
                        selector(ControlTag::scaleName, "MAJOR PENTATONIC", state)});
    }
    list.push_back({"ScaleButton-name-shortened", CRect(0, 0, 100, 32),
                    selector(ControlTag::scaleName, "MINOR NATURAL (AEOLIAN)", "off")});
    for (const float value : {0.f, 0.25f, 0.5f, 0.75f, 1.f}) {
        const std::string at = std::to_string(static_cast<int>(value * 100));
        list.push_back({"Dragger-SHFT-" + at, CRect(0, 0, 120, 24), dragger(ParamId::shiftOctave, "SHFT", value)});
        list.push_back({"Dragger-LOW-" + at, CRect(0, 0, 120, 24), dragger(ParamId::inputMinimum, "LOW", value)});
    }
    list.push_back({"Dragger-MAX-45", CRect(0, 0, 120, 24), dragger(ParamId::maximumPolyphony, "MAX", 5.f / 11)});
    for (const float value : {0.f, 0.5f, 1.f}) {
        const std::string at = std::to_string(static_cast<int>(value * 100));
        list.push_back({"EdgeKnob-MIN-" + at, CRect(0, 0, 70, 70), knob(ParamId::minimumDuration, value)});
        list.push_back({"EdgeKnob-HOLD-" + at, CRect(0, 0, 70, 70), knob(ParamId::hold, value)});
        list.push_back({"EdgeKnob-threshold-" + at, CRect(0, 0, 70, 70), knob(ParamId::inputThreshold, value, 0.05)});
    }
    list.push_back(
        {"EdgeKnob-threshold-waiting", CRect(0, 0, 70, 70), knob(ParamId::inputThreshold, 0.5f, 0.05, true)});
    list.push_back({"AppWordmark", CRect(250, 290, 534, 314), [] { return new AppWordmark(); }});
    list.push_back({"PortraitView", CRect(0, 0, 224, 108),
                    [] { return new PortraitView(CRect(0, 0, 224, 108), kArtworkColour); }});
    return list;
}

bool write(const Entry& entry, double scale, const std::filesystem::path& folder) {
    auto* frame = new CFrame(CRect(0, 0, entry.frame.getWidth(), entry.frame.getHeight()), nullptr);
    auto* backdrop = new CViewContainer(CRect(0, 0, entry.frame.getWidth(), entry.frame.getHeight()));
    backdrop->setBackgroundColor(kBackgroundColour);
    frame->addView(backdrop);
    CView* view = entry.make();
    CRect placed = view->getViewSize();
    placed.offset(-entry.frame.left, -entry.frame.top);
    view->setViewSize(placed, false);
    backdrop->addView(view);
    frame->setZoom(scale);
    auto picture = frame->renderOffscreen();
    frame->close();
    const auto file = folder / (entry.name + "@" + std::to_string(static_cast<int>(scale)) + "x.png");
    if (!picture || !picture->writePNG(file.string())) {
        std::fprintf(stderr, "quorvel-view-gallery: cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel-view-gallery DIR\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "quorvel-view-gallery: cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    installEditorFont(QVL_SHARE_FONT_DIR);
    bool ok = true;
    for (const Entry& entry : entries()) {
        for (const double scale : {1.0, 2.0}) {
            ok = write(entry, scale, folder) && ok;
        }
    }
    return ok ? 0 : 1;
}
