/*
 * Static forwarders that let tests drive an Editor's inner steps without a host window: building
 * its frame, opening and dismissing the about page, and getting the about page's teardown
 * callback. They also read the editor's about flag and its more, scale name and chord button
 * pointers.
 */
#pragma once

// The editor's inner steps, for tests that drive them without a host window.

#include "plugin/editor/editor.h"

#include <functional>

namespace qvl::plugin {

class EditorTestAccess {
public:
    static void buildFrame(Editor& editor) { editor.buildFrame(); }
    static void showAbout(Editor& editor) { editor.showAbout(); }
    static void dismissAbout(Editor& editor) { editor.dismissAbout(); }
    static std::function<void()> aboutTeardown(Editor& editor) { return editor.aboutTeardown(); }
    static bool aboutOpen(const Editor& editor) { return editor.aboutOpen; }
    static LightButton* moreButton(const Editor& editor) { return editor.moreButton; }
    static VSTGUI::CTextButton* scaleNameButton(const Editor& editor) { return editor.scaleNameButton; }
    static VSTGUI::CTextButton* chordButton(const Editor& editor) { return editor.chordButton; }
};

} // namespace qvl::plugin
