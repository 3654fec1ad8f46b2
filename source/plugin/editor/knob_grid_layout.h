#pragma once

// The right panel of the editor: a 3 x 3 grid of 72-unit cells, 92 units apart, and the 13
// controls laid out in it, as parallel tables indexed by row.

#include <cstdint>

#include "plugin/editor/control_tag.h"
#include "plugin/param_ids.h"
#include "sdk/vstgui/cgeometry.h"

namespace qvl::plugin {

enum class GridControlKind { dragger, stackToggle, edgeKnob };

inline constexpr int kGridRowCount = 13;

struct KnobGridLayout {
    const char* label[kGridRowCount];
    std::int32_t tag[kGridRowCount];
    // Cells 0 (top left) to 8 (bottom right), row by row.
    int cell[kGridRowCount];
    // Up to three small controls stacked 24 units apart in one cell; knobs ignore it.
    int slot[kGridRowCount];
    GridControlKind kind[kGridRowCount];
    // Null: no tooltip.
    const char* tooltip[kGridRowCount];
    // Rows in the order the controls are added to the panel (also their focus order).
    int creationOrder[kGridRowCount];
};

inline constexpr KnobGridLayout kKnobGridLayout = {
    {"LOW", "HIGH", "VELOCITY", "RETRIGGER", "MIN", "HOLD", "STAB", "SHFT", "HQ POLY", "SNGL", "POLY", "MAX", "MIDI"},
    {toParamID(ParamId::inputMinimum), toParamID(ParamId::inputMaximum), toParamID(ParamId::velocity),
     toParamID(ParamId::retrigger), toParamID(ParamId::minimumDuration), toParamID(ParamId::hold),
     toParamID(ParamId::stability), toParamID(ParamId::shiftOctave), toParamID(ParamId::highQualityPolyphony),
     toParamID(ParamId::percussionSingleChannel), toParamID(ParamId::polyphony), toParamID(ParamId::maximumPolyphony),
     ControlTag::midiDeviceOut},
    {4, 4, 5, 5, 6, 7, 5, 4, 1, 2, 1, 1, 2},
    {0, 1, 1, 2, 0, 0, 0, 2, 2, 1, 0, 1, 0},
    {GridControlKind::dragger, GridControlKind::dragger, GridControlKind::stackToggle, GridControlKind::stackToggle,
     GridControlKind::edgeKnob, GridControlKind::edgeKnob, GridControlKind::dragger, GridControlKind::dragger,
     GridControlKind::stackToggle, GridControlKind::stackToggle, GridControlKind::stackToggle, GridControlKind::dragger,
     GridControlKind::stackToggle},
    {"Input minimum", "Input maximum", nullptr, nullptr, "Minimum duration", nullptr, "Stability", "Shift octave",
     "High quality polyphony", "Percussion single channel", "Polyphony", "Maximum polyphony", "MIDI device out"},
    {10, 11, 8, 12, 9, 0, 1, 7, 6, 2, 3, 4, 5},
};

// The rows whose controls need the device status and the threshold knob between them:
// the knob follows the fifth control created, the MIDI row is the MIDI device toggle.
inline constexpr int kGridRowsBeforeThreshold = 5;
inline constexpr int kMidiGridRow = 12;

// Cells of the grid outside the table: the profile labels, the threshold knob, "MORE".
inline constexpr int kProfileCell = 0;
inline constexpr int kThresholdCell = 3;
inline constexpr int kMoreCell = 8;

// The top-left corner of the cell's 72 x 72 square.
constexpr VSTGUI::CPoint gridCellOrigin(int cell) { return {264.0 + 92 * (cell % 3), 20.0 + 92 * (cell / 3)}; }

// The cell's square grown by 4, the rectangle of a knob or a round button in it.
constexpr VSTGUI::CRect knobCellRect(int cell) {
    const VSTGUI::CPoint o = gridCellOrigin(cell);
    return {o.x - 4, o.y - 4, o.x + 76, o.y + 76};
}

// The full-width strip of slot s in the cell: a Dragger's rectangle, a profile label's.
constexpr VSTGUI::CRect gridSlotRect(int cell, int slot) {
    const VSTGUI::CPoint o = gridCellOrigin(cell);
    return {o.x, o.y + 24 * slot, o.x + 72, o.y + 24 * slot + 24};
}

// The rectangle of the row's control. The toggles stacked in one cell share one width,
// that of their widest label (in the editor's font) plus room for the LED, at most 72.
VSTGUI::CRect gridControlRect(int row);

} // namespace qvl::plugin
