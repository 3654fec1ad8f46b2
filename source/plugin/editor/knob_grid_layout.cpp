/*
 * Turns a row of the grid tables into its control's rectangle: knobs take the grown cell square,
 * Draggers their slot strip, and stack toggles a strip narrowed to the one width shared by every
 * toggle in that cell.
 */
#include "plugin/editor/knob_grid_layout.h"

#include <algorithm>

#include "plugin/editor/text_helpers.h"

namespace qvl::plugin {

namespace {

// Widest stacked-toggle label in the cell plus 12, capped at 72: a widest label of 50 gives 62,
// one of 65 gives 72.
VSTGUI::CCoord stackToggleWidth(int cell) {
    VSTGUI::CCoord widest = 0;
    for (int row = 0; row < kGridRowCount; ++row) {
        if (kKnobGridLayout.cell[row] == cell && kKnobGridLayout.kind[row] == GridControlKind::stackToggle) {
            widest = std::max(widest, measureTextWidth(kKnobGridLayout.label[row]));
        }
    }
    return std::min<VSTGUI::CCoord>(72, widest + 12);
}

} // namespace

VSTGUI::CRect gridControlRect(int row) {
    const int cell = kKnobGridLayout.cell[row];
    const int slot = kKnobGridLayout.slot[row];
    switch (kKnobGridLayout.kind[row]) {
        case GridControlKind::edgeKnob: return knobCellRect(cell);
        case GridControlKind::dragger: return gridSlotRect(cell, slot);
        case GridControlKind::stackToggle: break;
    }
    const VSTGUI::CRect strip = gridSlotRect(cell, slot);
    const VSTGUI::CCoord half = stackToggleWidth(cell) / 2;
    const VSTGUI::CCoord centre = strip.left + 36;
    return {centre - half, strip.top, centre + half, strip.bottom};
}

} // namespace qvl::plugin
