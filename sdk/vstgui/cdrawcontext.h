#pragma once

// The drawing surface views paint on: colours, line settings, shapes, paths, text,
// bitmaps, clipping and a stack of transforms. Coordinates are logical units; the
// current transform and the scale factor map them to device pixels.

#include <memory>
#include <string>
#include <vector>

#include "sdk/vstgui/cbitmap.h"
#include "sdk/vstgui/ccolor.h"
#include "sdk/vstgui/cfont.h"
#include "sdk/vstgui/cgeometry.h"
#include "sdk/vstgui/cgraphicspath.h"

namespace VSTGUI {

enum CDrawModeFlags : int32_t {
    kAliasing = 0,
    kAntiAliasing = 1,
    kNonIntegralMode = 0x10000,
};

class CLineStyle {
public:
    enum LineCap { kLineCapButt = 0, kLineCapRound, kLineCapSquare };
    enum LineJoin { kLineJoinMiter = 0, kLineJoinRound, kLineJoinBevel };

    constexpr CLineStyle(LineCap cap = kLineCapButt, LineJoin join = kLineJoinMiter) : lineCap(cap), lineJoin(join) {}
    constexpr LineCap getLineCap() const { return lineCap; }
    constexpr LineJoin getLineJoin() const { return lineJoin; }

private:
    LineCap lineCap;
    LineJoin lineJoin;
};

inline constexpr CLineStyle kLineSolid{};

class CDrawContext {
public:
    class Impl;

    explicit CDrawContext(std::unique_ptr<Impl> impl);
    ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    // Device pixels per unit of the surface before any transform (1 on screen).
    double getScaleFactor() const;

    void setLineWidth(CCoord width);
    CCoord getLineWidth() const { return state.lineWidth; }
    void setLineStyle(const CLineStyle& style);
    void setDrawMode(int32_t mode);
    int32_t getDrawMode() const { return state.drawMode; }
    void setFillColor(const CColor& color);
    void setFrameColor(const CColor& color);
    void setFontColor(const CColor& color);
    const CColor& getFillColor() const { return state.fillColor; }
    const CColor& getFrameColor() const { return state.frameColor; }
    const CColor& getFontColor() const { return state.fontColor; }
    // Multiplies every colour's alpha.
    void setGlobalAlpha(float alpha);
    float getGlobalAlpha() const { return state.globalAlpha; }
    // A null font selects none; text is then not drawn.
    void setFont(const CFontDesc* font, CCoord size = 0, int32_t style = -1);
    const CFontDesc* getFont() const { return state.font.get(); }

    void drawLine(const CPoint& start, const CPoint& end);
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked);
    // The arc of the ellipse inscribed in rect, angles in degrees clockwise from 3 o'clock.
    void drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style = kDrawStroked);
    void drawPolygon(const std::vector<CPoint>& points, CDrawStyle style = kDrawStroked);
    // Makes the rectangle fully transparent.
    void clearRect(const CRect& rect);

    SharedPointer<CGraphicsPath> createGraphicsPath();
    // The outlines of text's glyphs, with the first baseline at y 0 and x 0 at its start.
    SharedPointer<CGraphicsPath> createTextPath(const CFontDesc* font, const std::string& text);
    // Stroked paths use the frame colour and line settings, filled ones the fill colour.
    void drawGraphicsPath(const CGraphicsPath* path, PathDrawMode mode = kPathFilled,
                          const CGraphicsTransform* transformation = nullptr);

    // In the current font and font colour; vertically centred on the capital height.
    // Glyphs may reach beyond rect (round letters overshoot the capital height): only
    // the context's clip limits them.
    void drawString(const std::string& text, const CRect& rect, CHoriTxtAlign align = kCenterText,
                    bool antialias = true);
    void drawString(const std::string& text, const CPoint& baseline, bool antialias = true);
    CCoord getStringWidth(const std::string& text);

    void drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset = {}, float alpha = 1.f);

    // In the current coordinates; clipping never extends beyond the surface.
    void setClipRect(const CRect& clip);
    CRect& getClipRect(CRect& clip) const;
    void resetClipRect();

    void saveGlobalState();
    void restoreGlobalState();

    // The transform from the current coordinates to the surface's logical units.
    const CGraphicsTransform& getCurrentTransform() const { return state.transform; }

    // Applies a transform (before the current one) for its lifetime.
    class Transform {
    public:
        Transform(CDrawContext& context, const CGraphicsTransform& transform);
        ~Transform();
        Transform(const Transform&) = delete;
        Transform& operator=(const Transform&) = delete;

    private:
        CDrawContext& context;
        CGraphicsTransform previous;
    };

    Impl& impl() { return *native; }

private:
    struct State {
        CColor fillColor{kWhiteCColor};
        CColor frameColor{kBlackCColor};
        CColor fontColor{kWhiteCColor};
        CCoord lineWidth{1};
        CLineStyle lineStyle{};
        int32_t drawMode{kAliasing};
        float globalAlpha{1.f};
        SharedPointer<CFontDesc> font;
        CGraphicsTransform transform;
        CRect deviceClip; // in the surface's logical units
    };

    void applyTransform();
    void applyClip();
    void applyColor(const CColor& color);
    void applyLine();
    void pathShape(CDrawStyle style);
    void tracePath(const CGraphicsPath& path);

    std::unique_ptr<Impl> native;
    State state;
    std::vector<State> savedStates;
};

} // namespace VSTGUI
