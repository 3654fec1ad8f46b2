/*
 * Implements CTextLabel's setters and drawing. Each setter stores its value and calls invalid so
 * the change gets repainted. draw paints the background bitmap, or else the fill and frame, and
 * then the text; each step is skipped by its style bit.
 */
#include "sdk/vstgui/ctextlabel.h"

#include "sdk/vstgui/cdrawcontext.h"

namespace VSTGUI {

CTextLabel::CTextLabel(const CRect& rect, const char* labelText, CBitmap* backgroundBitmap, int32_t labelStyle)
    : CControl(rect),
      text(labelText ? labelText : ""),
      background(backgroundBitmap),
      font(makeOwned<CFontDesc>("sans-serif", 12)),
      style(labelStyle) {}

CTextLabel::~CTextLabel() = default;

void CTextLabel::setText(const char* newText) {
    text = newText ? newText : "";
    invalid();
}

void CTextLabel::setFont(CFontDesc* newFont) {
    if (newFont) {
        font = newFont;
        invalid();
    }
}

void CTextLabel::setFontColor(const CColor& color) {
    fontColor = color;
    invalid();
}

void CTextLabel::setBackColor(const CColor& color) {
    backColor = color;
    invalid();
}

void CTextLabel::setFrameColor(const CColor& color) {
    frameColor = color;
    invalid();
}

void CTextLabel::setHoriAlign(CHoriTxtAlign align) {
    horiAlign = align;
    invalid();
}

void CTextLabel::setStyle(int32_t newStyle) {
    style = newStyle;
    invalid();
}

void CTextLabel::draw(CDrawContext* context) {
    // kNoDrawStyle skips background and text alike, but still clears the dirty flag.
    if (style & kNoDrawStyle) {
        setDirty(false);
        return;
    }
    // A bitmap takes the place of both the fill and the frame, and it is drawn even when the label
    // is transparent.
    if (background)
        context->drawBitmap(background.get(), getViewSize());
    else if (!getTransparency()) {
        context->setFillColor(backColor);
        context->drawRect(getViewSize(), kDrawFilled);
        if (!(style & kNoFrame)) {
            context->setFrameColor(frameColor);
            context->setLineWidth(1);
            CRect frame = getViewSize();
            // The half-unit inset keeps the 1-unit stroke inside the view.
            frame.inset(0.5, 0.5);
            context->drawRect(frame, kDrawStroked);
        }
    }
    if (!(style & kNoTextStyle)) {
        context->setDrawMode(kAntiAliasing);
        context->setFont(font.get());
        context->setFontColor(fontColor);
        context->drawString(text, getViewSize(), horiAlign);
    }
    setDirty(false);
}

} // namespace VSTGUI
