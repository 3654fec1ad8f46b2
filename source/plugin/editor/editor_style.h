#pragma once

// The editor's colours and font: every view draws with these.

#include <string>

#include "sdk/vstgui/ccolor.h"
#include "sdk/vstgui/cfont.h"

namespace qvl::plugin {

inline constexpr VSTGUI::CColor kBackgroundColour{83, 101, 102, 255};
inline constexpr VSTGUI::CColor kTextColour{255, 255, 255, 255};
inline constexpr VSTGUI::CColor kAccentColour{255, 197, 63, 255};
inline constexpr VSTGUI::CColor kMarkerColour{255, 255, 255, 255};
inline constexpr VSTGUI::CColor kLedOnColour{176, 240, 74, 255};
inline constexpr VSTGUI::CColor kLedOffColour{0, 0, 0, 85};

// Tints mixed into the shaded and lit sides of a raised surface (no alpha of their own).
struct Tint {
    int red;
    int green;
    int blue;
};
inline constexpr Tint kShadowTint{20, 22, 26};
inline constexpr Tint kHighlightTint{225, 225, 225};

inline constexpr const char* kFontFamily = "Share";
inline constexpr VSTGUI::CCoord kButtonFontSize = 12;
inline constexpr VSTGUI::CCoord kNoteNameFontSize = 16;

// A new "Share" bold description of the size; nothing is cached.
VSTGUI::SharedPointer<VSTGUI::CFontDesc> makeEditorFont(VSTGUI::CCoord size);

// Makes "Share" available from the bundle's Resources folder when the system has no
// family of that name; once per process. False when neither has it (the platform's
// fallback font is used then).
bool installEditorFont(const std::string& resourcesPath);

} // namespace qvl::plugin
