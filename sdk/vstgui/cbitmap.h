#pragma once

// Bitmaps made at run time: a pixel buffer with a scale factor (pixels per logical
// unit), pixel access, and PNG output.

#include <cstdint>
#include <string>

#include "sdk/vstgui/ccolor.h"
#include "sdk/vstgui/cgeometry.h"

namespace VSTGUI {

class CDrawContext;

class IPlatformBitmap : public ReferenceCounted {
public:
    // In pixels.
    virtual CPoint getSize() const = 0;
    virtual void setScaleFactor(double factor) = 0;
    virtual double getScaleFactor() const = 0;
};

class CBitmap : public CBaseObject {
public:
    // A transparent bitmap of width x height pixels at scale factor 1.
    CBitmap(CCoord width, CCoord height);
    ~CBitmap() override;

    // Logical size: pixels divided by the scale factor.
    CCoord getWidth() const;
    CCoord getHeight() const;
    CPoint getSize() const { return {getWidth(), getHeight()}; }
    // Null when the pixels could not be allocated.
    IPlatformBitmap* getPlatformBitmap() const { return platformBitmap; }

    // Draws the bitmap with its top-left corner at rect's top-left minus offset,
    // clipped to rect.
    void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = {}, float alpha = 1.f);
    bool writePNG(const std::string& path) const;

private:
    IPlatformBitmap* platformBitmap{nullptr};
};

// Reads and writes one bitmap's pixels; the changes reach the bitmap when the last
// reference to the access is dropped.
class CBitmapPixelAccess : public ReferenceCounted {
public:
    // Null when the bitmap has no pixels. With alphaPremultiplied false, colours are
    // read and written as straight (not premultiplied) alpha.
    static SharedPointer<CBitmapPixelAccess> create(CBitmap* bitmap, bool alphaPremultiplied = true);
    ~CBitmapPixelAccess() override;

    bool setPosition(uint32_t x, uint32_t y);
    void setColor(const CColor& color);
    void getColor(CColor& color) const;
    uint32_t getBitmapWidth() const { return width; }
    uint32_t getBitmapHeight() const { return height; }

private:
    CBitmapPixelAccess(CBitmap* bitmap, std::uint8_t* data, uint32_t w, uint32_t h, int stride, bool premultiplied);

    SharedPointer<CBitmap> bitmap;
    std::uint8_t* data;
    uint32_t width;
    uint32_t height;
    int stride;
    bool premultiplied;
    std::uint8_t* current;
};

} // namespace VSTGUI
