/*
 * Draws and measures the editor's texts and LEDs. The label functions select the editor font at
 * the given size and set the font colour, and both stay set on the context afterwards.
 * drawLedLabel uses the font the caller selected instead. measureTextWidth needs no draw context
 * because it asks the platform font's painter.
 */
#include "plugin/editor/text_helpers.h"

#include <cmath>

#include "plugin/editor/editor_style.h"

namespace qvl::plugin {

using namespace VSTGUI;

double drawingScale(const CDrawContext& context) {
    const CGraphicsTransform& t = context.getCurrentTransform();
    // The length of the transform's first column is its x scale without rotation. For example, a
    // zoom of 2 on a backing scale factor of 1.5 gives 3.
    return std::hypot(t.m11, t.m21) * context.getScaleFactor();
}

void drawLabelText(CDrawContext& context, const std::string& text, const CRect& rect, const CColor& colour,
                   CCoord size) {
    const auto font = makeEditorFont(size);
    context.setFont(font.get());
    context.setFontColor(colour);
    context.drawString(text, rect, kCenterText, true);
}

void drawTextPair(CDrawContext& context, const std::string& first, const std::string& second, const CRect& rect,
                  const CColor& colour, CCoord size) {
    const auto font = makeEditorFont(size);
    context.setFont(font.get());
    context.setFontColor(colour);
    const CCoord a = context.getStringWidth(first);
    const CCoord b = context.getStringWidth(second);
    const CCoord gap = context.getStringWidth(" ") / 2;
    // The pair's full width a + gap + b is centred. For example, widths 40 and 20 with a gap of 3
    // in a rect centred at 100 put first at 68.5 and second at 111.5.
    const CCoord left = rect.getCenter().x - (a + gap + b) / 2;
    context.drawString(first, CRect(left, rect.top, left + a, rect.bottom), kLeftText, true);
    const CCoord secondLeft = left + a + gap;
    context.drawString(second, CRect(secondLeft, rect.top, secondLeft + b, rect.bottom), kLeftText, true);
}

void drawLed(CDrawContext& context, const CPoint& point, bool lit, bool accent) {
    const CRect disc(point.x - 3, point.y - 3, point.x + 3, point.y + 3);
    // The disc is first filled with the background colour, so the LED colour lies over a known
    // background rather than over whatever was drawn there.
    context.setFillColor(kBackgroundColour);
    context.drawEllipse(disc, kDrawFilled);
    context.setFillColor(accent ? kAccentColour : lit ? kLedOnColour : kLedOffColour);
    context.drawEllipse(disc, kDrawFilled);
}

void drawLedLabel(CDrawContext& context, const std::string& text, const CPoint& point, bool lit, bool accent,
                  const CColor& fontColour, CCoord xOffset) {
    drawLed(context, point, lit, accent);
    context.setFontColor(fontColour);
    // The text starts 3 past the point, the LED's right edge, plus xOffset. Its box spans 12 above
    // and below the point.
    const CCoord left = point.x + 3 + xOffset;
    context.drawString(text, CRect(left, point.y - 12, left + context.getStringWidth(text), point.y + 12), kLeftText,
                       true);
}

CCoord measureTextWidth(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    const auto font = makeEditorFont(kButtonFontSize);
    const IFontPainter* painter = font->getPlatformFont()->getPainter();
    // Without a painter the width is 0, as for an empty text.
    return painter ? painter->getStringWidth(nullptr, text, true) : 0;
}

} // namespace qvl::plugin
