#pragma once

// A vector path of subpaths made of straight lines, cubic Bézier curves and arcs.
// It only records its elements; a draw context turns them into drawing.

#include <vector>

#include "sdk/vstgui/cgeometry.h"

namespace VSTGUI {

enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };

class CGraphicsPath : public CBaseObject {
public:
    enum PathDrawMode { kFilled, kFilledEvenOdd, kStroked };

    struct Element {
        enum Type { kBeginSubpath, kLine, kBezierCurve, kArc, kEllipse, kRect, kCloseSubpath };
        Type type;
        CPoint point; // subpath start, line end, curve end
        CPoint control1;
        CPoint control2;
        CRect rect;           // arc, ellipse and rectangle bounds
        double startAngle{0}; // degrees, clockwise from 3 o'clock
        double endAngle{0};
        bool clockwise{true};
    };

    void beginSubpath(const CPoint& start);
    void addLine(const CPoint& to);
    void addBezierCurve(const CPoint& control1, const CPoint& control2, const CPoint& end);
    // Continues the current subpath (with a line to its start) along the arc of the
    // ellipse inscribed in rect, from startAngle to endAngle in degrees.
    void addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise);
    // A closed subpath of its own.
    void addEllipse(const CRect& rect);
    void addRect(const CRect& rect);
    void closeSubpath();
    void addPath(const CGraphicsPath& other, const CGraphicsTransform* transform = nullptr);

    const std::vector<Element>& getElements() const { return elements; }
    bool isEmpty() const { return elements.empty(); }
    // Of every point and control point (arcs and ellipses by their rectangles).
    CRect getBoundingBox() const;

private:
    std::vector<Element> elements;
};

// kPathFilled and friends, as the draw context names them.
using PathDrawMode = CGraphicsPath::PathDrawMode;
inline constexpr PathDrawMode kPathFilled = CGraphicsPath::kFilled;
inline constexpr PathDrawMode kPathFilledEvenOdd = CGraphicsPath::kFilledEvenOdd;
inline constexpr PathDrawMode kPathStroked = CGraphicsPath::kStroked;

} // namespace VSTGUI
