// The pop-up lists of chords and scales, shown in the frame below their name buttons.

#include "plugin/editor/editor.h"

#include <memory>

#include "engine/chord_shapes.h"
#include "plugin/editor/scale_table.h"
#include "sdk/vstgui/cframe.h"

namespace qvl::plugin {

void Editor::showPickerMenu(bool chords) {
    if (closed || frame == nullptr || !frame->isOpen()) {
        return;
    }
    VSTGUI::CTextButton* anchor = chords ? chordButton : scaleNameButton;
    if (anchor == nullptr) {
        return;
    }
    auto menu =
        VSTGUI::makeOwned<VSTGUI::COptionMenu>(VSTGUI::CRect(), nullptr, -1, nullptr, nullptr,
                                               VSTGUI::COptionMenu::kPopupStyle | VSTGUI::COptionMenu::kCheckStyle);
    menu->setFont(anchor->getFont());
    if (chords) {
        for (const ChordShape& shape : kChordShapes) {
            menu->addEntry(shape.name);
        }
    } else {
        for (const ScaleEntry& scale : kScaleTable) {
            menu->addEntry(scale.name);
        }
    }
    menu->setCurrent(chords ? chordRow() : scaleIndex);
    VSTGUI::CPoint where = anchor->getViewSize().getBottomLeft();
    anchor->localToFrame(where);
    // The choice may come after the editor closed; the token tells.
    menu->popup(frame, where, [this, alive = std::weak_ptr<std::uint8_t>(aliveToken), chords](VSTGUI::COptionMenu* m) {
        if (!alive.expired()) {
            applyPickerChoice(m, chords);
        }
    });
}

void Editor::applyPickerChoice(VSTGUI::COptionMenu* menu, bool chords) {
    if (closed || menu == nullptr || menu->getLastResult() < 0) {
        return;
    }
    const int row = menu->getLastResult();
    if (!chords) {
        stepScale(row - scaleIndex);
        applyScaleMask();
        return;
    }
    stepChord(row - chordRow());
    if (VSTGUI::CTextButton* button = chordButton) {
        // A chosen chord is also switched on, as a click on its name would. The host may
        // close the window from the edit, which lets go of the button.
        const VSTGUI::ViewCallScope call(button);
        button->beginEdit();
        button->setValue(1);
        valueChanged(button);
        button->endEdit();
    }
}

} // namespace qvl::plugin
