#pragma once

// How the editor's views draw and measure their texts and LEDs.

#include <string>

#include "sdk/vstgui/cdrawcontext.h"

namespace qvl::plugin {

// Device pixels per logical unit at the context's current transform.
double drawingScale(const VSTGUI::CDrawContext& context);

// text in "Share" bold of size, centred in rect.
void drawLabelText(VSTGUI::CDrawContext& context, const std::string& text, const VSTGUI::CRect& rect,
                   const VSTGUI::CColor& colour, VSTGUI::CCoord size);

// first and second side by side, half a space apart, the pair centred in rect.
void drawTextPair(VSTGUI::CDrawContext& context, const std::string& first, const std::string& second,
                  const VSTGUI::CRect& rect, const VSTGUI::CColor& colour, VSTGUI::CCoord size);

// The 6 x 6 LED centred on point: accent over lit over unlit.
void drawLed(VSTGUI::CDrawContext& context, const VSTGUI::CPoint& point, bool lit, bool accent);

// The LED and, in the font the caller selected, text starting xOffset after its right edge.
void drawLedLabel(VSTGUI::CDrawContext& context, const std::string& text, const VSTGUI::CPoint& point, bool lit,
                  bool accent, const VSTGUI::CColor& fontColour, VSTGUI::CCoord xOffset);

// The width of text in "Share" bold 12, without a context; 0 for an empty text.
VSTGUI::CCoord measureTextWidth(const std::string& text);

} // namespace qvl::plugin
