#pragma once

// What the tuner wheel shows of what is heard: the arcs of the sounding pitch classes,
// a dot per voice at its exact pitch, the loudest voice's note name and cents, or a
// status word. Reads the controller's display values on every draw and keeps no state.

#include <optional>
#include <string>
#include <vector>

#include "sdk/vstgui/cview.h"

namespace qvl::plugin {

class Controller;

// The texts and marks of one picture of the display.
struct PitchDisplayContent {
    std::string word;              // "LISTEN", "SLEEP" or "RECORD"; empty with a note
    std::string noteName;          // of the loudest voice, e.g. "A4"
    std::string cents;             // of the loudest voice against its output note, e.g. "+30"
    std::vector<int> arcSectors;   // accent arcs, each sector once
    std::vector<double> dotAngles; // marker dots, radians on the wheel
};

// The display's content for the controller's current display values.
PitchDisplayContent readPitchDisplay(Controller& controller);

class PitchDisplay : public VSTGUI::CView {
public:
    // The controller is not owned and outlives the view.
    explicit PitchDisplay(Controller* displayController);
    ~PitchDisplay() override;

    void draw(VSTGUI::CDrawContext* context) override;

private:
    Controller* controller;
};

} // namespace qvl::plugin
