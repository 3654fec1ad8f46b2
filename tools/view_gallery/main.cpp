// quorvel-view-gallery DIR: draws each editor view class in each of its states offscreen,
// at scales 1 and 2, into DIR/<view>-<state>@<scale>x.png, for people to look at.

#include "plugin/controller.h"
#include "plugin/editor/about_links.h"
#include "plugin/editor/artwork.h"
#include "plugin/editor/control_tag.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/light_button.h"
#include "plugin/editor/note_segment.h"
#include "plugin/editor/pitch_display.h"
#include "plugin/editor/shaped_controls.h"
#include "plugin/editor/text_link.h"
#include "plugin/editor/wheel_surface.h"
#include "plugin/param_ids.h"

#include "sdk/vstgui/cframe.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;

// Describes one picture. The name is the file stem and the frame is the region of the built view
// that becomes the picture. make builds a new view on each call because write runs once per scale
// and closes its frame.
struct Entry {
    std::string name;
    CRect frame;
    std::function<CView*()> make;
};

// A Return key-down with nothing else set, sent to buttons for the accent state and to a segment
// for a held key.
KeyboardEvent returnDown() {
    KeyboardEvent event;
    event.virt = VirtualKey::Return;
    return event;
}

// One button in a state: "off", "on", "pressed" (pointer held inside), "accent" (key held).
template <typename Button>
std::function<CView*()> button(const CRect& rect, const char* title, const std::string& state) {
    // Captures by value so the factory can run after this function returns; any state other than
    // the three handled leaves the button as built, which is what off gives.
    return [=] {
        auto* view = new Button(rect, nullptr, 0, title, {});
        if (state == "on")
            view->setValue(1);
        if (state == "pressed") {
            // Pressing and then moving at the centre leaves the button tracking a pointer held
            // inside its area.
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

// The display values of a wheel state, written into the controller before it is drawn.
struct Heard {
    bool percussion = false;
    bool chord = false;
    std::vector<std::pair<double, double>> voices; // exact pitch, confidence
    int recordingPad = 0;
    int detectedPad = 0;
};

// Writes the state as normalised parameters: counts divide by kVoiceCount, pads by 12 and pitches
// by 127. A voice at 69.3 gives a detected pitch of 69.3 / 127 and an output note rounded first to
// 69 / 127.
void show(Controller& controller, const Heard& heard) {
    auto set = [&](ParamId id, double value, int offset = 0) {
        controller.setParamNormalized(toParamID(id, offset), value);
    };
    set(ParamId::percussion, heard.percussion);
    set(ParamId::chordEnabled, heard.chord);
    set(ParamId::detectedNoteCount, static_cast<double>(heard.voices.size()) / kVoiceCount);
    set(ParamId::recordingPercussionSound, heard.recordingPad / 12.0);
    set(ParamId::detectedPercussionSound, heard.detectedPad / 12.0);
    // Voices past the heard list are written as zero pitch and confidence, so values from an
    // earlier wheel in the shared controller do not carry over.
    for (int j = 0; j < kVoiceCount; ++j) {
        const auto [exact, confidence] =
            j < static_cast<int>(heard.voices.size()) ? heard.voices[j] : std::pair{0.0, 0.0};
        const double note = std::round(exact) / 127;
        set(ParamId::detectedPitchFirst, exact / 127, j);
        set(ParamId::outputNoteFirst, note, j);
        set(ParamId::confidenceFirst, confidence, j);
        if (j == 0) {
            set(ParamId::detectedPitch, exact / 127);
            set(ParamId::outputNote, note);
            set(ParamId::detectionConfidence, confidence);
        }
    }
}

// The tuner wheel as the editor stacks it: the ring, the display and the twelve segments.
struct WheelState {
    Heard heard;
    int32_t recorded = -1; // examples taken, -1 without a recording
    bool preview = false;  // the pads blink while the preview plays
    uint16_t enabled = 0;  // pitch classes, or learned pads, switched on
    uint16_t disabled = 0; // learned pads switched off
    int keyHeld = -1;      // a segment with Space held
};

std::function<CView*()> wheel(Controller* controller, const WheelState& state) {
    // Parameters are written when the factory runs, before the views that read the controller are
    // built, so each picture shows its own state although every wheel shares one controller.
    return [=] {
        show(*controller, state.heard);
        auto* panel = new ShapedControls(CRect(0, 0, 264, 328));
        panel->addView(new WheelSurface());
        panel->addView(new PitchDisplay(controller));
        for (int i = 0; i < kPitchClassCount; ++i) {
            auto* segment = new NoteSegment(nullptr, i, {});
            // Bit i of each mask belongs to segment i; a bit in either mask sets the second
            // argument of setState, a disabled bit also sets the third, and the value follows the
            // enabled mask alone.
            const bool on = (state.enabled >> i) & 1;
            const bool off = (state.disabled >> i) & 1;
            segment->setState(state.heard.percussion, on || off, off, state.recorded, state.preview, state.preview);
            segment->setValue(on ? 1 : 0);
            if (i == state.keyHeld) {
                KeyboardEvent event = returnDown();
                segment->onKeyboardEvent(event);
            }
            panel->addView(segment);
        }
        return panel;
    };
}

std::vector<Entry> entries(Controller* controller) {
    std::vector<Entry> list;
    // Crops the 264 by 328 panel to its wheel: write shifts the panel by minus (11, 43), giving a
    // 242-point square picture.
    const CRect wheelFrame(11, 43, 253, 285);
    constexpr uint16_t major = 0b101010110101; // C D E F G A B
    constexpr uint16_t pads = 0b000000111110;  // pads 1 to 5 learned
    const std::pair<const char*, WheelState> wheels[] = {
        {"pitch-listen", {.enabled = major}},
        {"pitch-note", {.heard = {.voices = {{69.3, 0.8}}}, .enabled = major}},
        {"pitch-chord", {.heard = {.chord = true, .voices = {{60, 0.5}, {64.1, 0.9}, {67, 0.4}}}, .enabled = major}},
        {"pitch-focused", {.enabled = major, .keyHeld = 3}},
        {"percussion", {.heard = {.percussion = true, .detectedPad = 3}, .enabled = pads, .disabled = 1 << 4}},
        {"percussion-recording", {.heard = {.percussion = true, .recordingPad = 6}, .recorded = 5, .enabled = pads}},
        {"percussion-preview", {.heard = {.percussion = true}, .preview = true, .enabled = pads}},
    };
    for (const auto& [name, state] : wheels) {
        list.push_back({std::string("Wheel-") + name, wheelFrame, wheel(controller, state)});
    }
    // Each state yields three entries, one per button class, named like LightButton-pressed.
    for (const std::string state : {"off", "on", "pressed", "accent"}) {
        list.push_back(
            {"LightButton-" + state, CRect(0, 0, 60, 60), button<LightButton>(CRect(5, 5, 55, 55), "MORE", state)});
        list.push_back({"ProfileLabel-" + state, CRect(0, 0, 100, 24),
                        button<ProfileLabel>(CRect(0, 0, 100, 24), "PLUCKED", state)});
        list.push_back({"StackToggle-" + state, CRect(0, 0, 100, 24),
                        button<StackToggle>(CRect(0, 0, 100, 24), "POLYPHONY", state)});
    }
    // The frame offset shifts the wordmark by minus (250, 290), so a wordmark placed there lands
    // at the picture origin.
    list.push_back({"AppWordmark", CRect(250, 290, 534, 314), [] { return new AppWordmark(); }});
    list.push_back({"PortraitView", CRect(0, 0, 224, 108),
                    [] { return new PortraitView(CRect(0, 0, 224, 108), kArtworkColour); }});
    struct Link {
        const char* name;
        int32_t tag;
        const char* title;
    };
    for (const Link link : {Link{"TextLink-maker", ControlTag::makerLink, kMakerCopyright},
                            Link{"TextLink-support", ControlTag::supportLink, kSupportAddress}}) {
        list.push_back({link.name, CRect(0, 0, 224, 20), [link] {
                            return new TextLink(CRect(0, 0, 224, 20), nullptr, link.tag, link.title, kCenterText);
                        }});
    }
    return list;
}

bool write(const Entry& entry, double scale, const std::filesystem::path& folder) {
    // Frame and backdrop take the entry's size at the origin, so the picture shows the editor
    // background wherever the view draws nothing.
    auto* frame = new CFrame(CRect(0, 0, entry.frame.getWidth(), entry.frame.getHeight()), nullptr);
    auto* backdrop = new CViewContainer(CRect(0, 0, entry.frame.getWidth(), entry.frame.getHeight()));
    backdrop->setBackgroundColor(kBackgroundColour);
    frame->addView(backdrop);
    CView* view = entry.make();
    CRect placed = view->getViewSize();
    // Shifting by the entry frame's top-left puts that corner of the view at the picture origin,
    // and anything outside the frame is cut off.
    placed.offset(-entry.frame.left, -entry.frame.top);
    view->setViewSize(placed, false);
    backdrop->addView(view);
    frame->setZoom(scale);
    auto picture = frame->renderOffscreen();
    frame->close();
    const auto file = folder / (entry.name + "@" + std::to_string(static_cast<int>(scale)) + "x.png");
    // A null picture and a failed PNG write both count as failure; each success prints its path on
    // standard output.
    if (!picture || !picture->writePNG(file.string())) {
        std::fprintf(stderr, "quorvel-view-gallery: cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Exit status is 2 for bad usage and 1 when the folder or any picture fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel-view-gallery DIR\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error-code form does not throw, and an existing folder is not an error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "quorvel-view-gallery: cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    installEditorFont(QVL_SHARE_FONT_DIR);
    // The controller is initialised before the entries are built and stays alive through every
    // write, because the wheel factories hold its raw pointer.
    auto controller = Steinberg::owned(new Controller());
    controller->initialize(nullptr);
    bool ok = true;
    for (const Entry& entry : entries(controller.get())) {
        for (const double scale : {1.0, 2.0}) {
            // Calling write before testing ok keeps later pictures coming after a failure, which
            // short-circuiting would skip.
            ok = write(entry, scale, folder) && ok;
        }
    }
    controller->terminate();
    return ok ? 0 : 1;
}
