#pragma once

// Font descriptions (family, size, style) and the platform font behind them:
// fontconfig finds the face, FreeType loads it, cairo draws it.

#include <string>

#include "sdk/vstgui/cgeometry.h"

namespace VSTGUI {

class CDrawContext;

enum CTxtFace : int32_t {
    kNormalFace = 0,
    kBoldFace = 1 << 1,
    kItalicFace = 1 << 2,
    kUnderlineFace = 1 << 3,
};

enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };

class IFontPainter {
public:
    virtual ~IFontPainter() = default;
    // At the baseline point, in the context's font colour.
    virtual void drawString(CDrawContext* context, const std::string& text, const CPoint& baseline,
                            bool antialias) const = 0;
    // The advance width; the context may be null.
    virtual CCoord getStringWidth(const CDrawContext* context, const std::string& text, bool antialias) const = 0;
};

class IPlatformFont : public ReferenceCounted {
public:
    virtual CCoord getAscent() const = 0;
    virtual CCoord getDescent() const = 0;
    virtual CCoord getCapHeight() const = 0;
    // Null when the face offers no painter.
    virtual const IFontPainter* getPainter() const = 0;
};

class CFontDesc : public CBaseObject {
public:
    CFontDesc(const UTF8String& name = "", CCoord size = 12, int32_t style = kNormalFace);
    CFontDesc(const CFontDesc& other);
    ~CFontDesc() override;

    const UTF8String& getName() const { return name; }
    CCoord getSize() const { return size; }
    int32_t getStyle() const { return style; }
    void setName(const UTF8String& newName);
    void setSize(CCoord newSize);
    void setStyle(int32_t newStyle);

    // Made on first use and kept until the description changes.
    const IPlatformFont* getPlatformFont() const;

private:
    void dropPlatformFont();

    UTF8String name;
    CCoord size;
    int32_t style;
    mutable IPlatformFont* platformFont{nullptr};
};

using CFontRef = CFontDesc*;

// Makes a font file's families available to this process, for when the system has
// none of that name. False when the file is not a font fontconfig can read.
bool addApplicationFont(const std::string& path);

// The family and file that fontconfig resolves a description to, as drawn.
struct ResolvedFont {
    std::string family;
    std::string file;
};
ResolvedFont resolveFont(const CFontDesc& font);

// The family to draw text in, in font's style: font's own when it has every character of
// text, else the nearest family that has them all; empty when none has (or text is not UTF-8).
UTF8String familyCovering(const CFontDesc& font, const std::string& text);

} // namespace VSTGUI
