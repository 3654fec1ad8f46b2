/*
 * Plain value types for geometry. CRect stores its four edges, so width, height and centre are
 * derived from them, and a rectangle whose right is not past its left (or bottom past its top)
 * counts as empty. CGraphicsTransform maps points and rectangles through a 2x3 matrix and composes
 * with operator*. Its translate, scale and rotate each put the new step after the existing ones,
 * so a chain reads in the order it is applied. A rectangle goes through a transform as the box
 * around its four corners, so rotating it makes it larger.
 */
#pragma once

// Points, rectangles and the 2-D affine transform, in logical (design) units.

#include <algorithm>
#include <cmath>

#include "sdk/vstgui/vstguibase.h"

namespace VSTGUI {

struct CPoint {
    CCoord x{0};
    CCoord y{0};

    constexpr CPoint() = default;
    constexpr CPoint(CCoord px, CCoord py) : x(px), y(py) {}

    CPoint& offset(CCoord dx, CCoord dy) {
        x += dx;
        y += dy;
        return *this;
    }
    CPoint& operator+=(const CPoint& p) { return offset(p.x, p.y); }
    CPoint& operator-=(const CPoint& p) { return offset(-p.x, -p.y); }
    friend CPoint operator+(CPoint a, const CPoint& b) { return a += b; }
    friend CPoint operator-(CPoint a, const CPoint& b) { return a -= b; }
    friend bool operator==(const CPoint&, const CPoint&) = default;
};

struct CRect {
    CCoord left{0};
    CCoord top{0};
    CCoord right{0};
    CCoord bottom{0};

    constexpr CRect() = default;
    constexpr CRect(CCoord l, CCoord t, CCoord r, CCoord b) : left(l), top(t), right(r), bottom(b) {}
    // Origin plus size: origin (10, 20) with size (30, 40) gives the edges (10, 20, 40, 60).
    constexpr CRect(const CPoint& origin, const CPoint& size)
        : left(origin.x), top(origin.y), right(origin.x + size.x), bottom(origin.y + size.y) {}

    constexpr CCoord getWidth() const { return right - left; }
    constexpr CCoord getHeight() const { return bottom - top; }
    // Keeps left and moves right; a width of zero or less leaves the rectangle empty.
    CRect& setWidth(CCoord w) {
        right = left + w;
        return *this;
    }
    CRect& setHeight(CCoord h) {
        bottom = top + h;
        return *this;
    }
    constexpr CPoint getTopLeft() const { return {left, top}; }
    constexpr CPoint getBottomLeft() const { return {left, bottom}; }
    constexpr CPoint getCenter() const { return {left + getWidth() / 2, top + getHeight() / 2}; }
    constexpr CPoint getSize() const { return {getWidth(), getHeight()}; }
    // Zero width or height counts as empty, and so does an inverted rectangle.
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }

    CRect& offset(CCoord dx, CCoord dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    CRect& offset(const CPoint& p) { return offset(p.x, p.y); }
    // Shifts by the distance from the current top-left corner, so the size is kept.
    CRect& moveTo(const CPoint& p) { return offset(p.x - left, p.y - top); }
    // Each side moves in by the amount, so the width shrinks by 2 dx: (0, 0, 10, 10) inset by (2,
    // 2) gives (2, 2, 8, 8). Insetting by more than half the width inverts the rectangle, which
    // isEmpty then reports.
    CRect& inset(CCoord dx, CCoord dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    CRect& extend(CCoord dx, CCoord dy) { return inset(-dx, -dy); }
    // Half-open: the right and bottom edges are outside.
    constexpr bool pointInside(const CPoint& p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Strict comparisons, so rectangles that only share an edge, such as (0, 0, 10, 10) and (10,
    // 0, 20, 10), do not overlap.
    constexpr bool rectOverlap(const CRect& r) const {
        return r.right > left && r.left < right && r.bottom > top && r.top < bottom;
    }
    // Clamps each edge into r, so a rectangle wholly outside r collapses onto r's nearest edge.
    // std::clamp needs r.left <= r.right and r.top <= r.bottom.
    CRect& bound(const CRect& r) {
        left = std::clamp(left, r.left, r.right);
        right = std::clamp(right, r.left, r.right);
        top = std::clamp(top, r.top, r.bottom);
        bottom = std::clamp(bottom, r.top, r.bottom);
        return *this;
    }
    // An empty side is skipped, so a default (0, 0, 0, 0) rectangle never pulls the union toward
    // the origin.
    CRect& unite(const CRect& r) {
        if (r.isEmpty())
            return *this;
        if (isEmpty())
            return *this = r;
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.right);
        bottom = std::max(bottom, r.bottom);
        return *this;
    }
    // Grows to whole units on every side.
    CRect& makeIntegral() {
        // For example, (0.5, 1.2, 3.1, 4) becomes (0, 1, 4, 4).
        left = std::floor(left);
        top = std::floor(top);
        right = std::ceil(right);
        bottom = std::ceil(bottom);
        return *this;
    }
    friend bool operator==(const CRect&, const CRect&) = default;
};

// x' = m11 x + m12 y + dx, y' = m21 x + m22 y + dy.
struct CGraphicsTransform {
    double m11{1};
    double m12{0};
    double m21{0};
    double m22{1};
    double dx{0};
    double dy{0};

    constexpr CGraphicsTransform() = default;
    constexpr CGraphicsTransform(double a11, double a12, double a21, double a22, double tx, double ty)
        : m11(a11), m12(a12), m21(a21), m22(a22), dx(tx), dy(ty) {}

    // Each of these applies the new step after the existing ones.
    CGraphicsTransform& translate(double x, double y) {
        dx += x;
        dy += y;
        return *this;
    }
    CGraphicsTransform& translate(const CPoint& p) { return translate(p.x, p.y); }
    CGraphicsTransform& scale(double x, double y) {
        *this = CGraphicsTransform(x, 0, 0, y, 0, 0) * *this;
        return *this;
    }
    CGraphicsTransform& rotate(double radians) {
        const double c = std::cos(radians), s = std::sin(radians);
        *this = CGraphicsTransform(c, -s, s, c, 0, 0) * *this;
        return *this;
    }

    // Exact comparison, so a transform with rounding residue (such as after rotate of a full turn)
    // does not count as invariant.
    bool isInvariant() const { return *this == CGraphicsTransform(); }
    double determinant() const { return m11 * m22 - m12 * m21; }
    // The identity when the determinant is 0.
    CGraphicsTransform inverse() const {
        const double det = determinant();
        if (det == 0)
            return {};
        // The translation becomes minus the inverse matrix times (dx, dy). For scale 2 with dx 10,
        // det is 4 and the new dx is (0 - 2*10)/4 = -5, which maps 10 back to 0.
        return {m22 / det, -m12 / det, -m21 / det, m11 / det, (m12 * dy - m22 * dx) / det, (m21 * dx - m11 * dy) / det};
    }

    CPoint transform(const CPoint& p) const { return {m11 * p.x + m12 * p.y + dx, m21 * p.x + m22 * p.y + dy}; }
    // The bounding box of the transformed corners.
    CRect transform(const CRect& r) const {
        // All four corners are needed, because after a rotation or a negative scale any corner can
        // be the extreme one.
        const CPoint a = transform(CPoint(r.left, r.top)), b = transform(CPoint(r.right, r.top));
        const CPoint c = transform(CPoint(r.left, r.bottom)), d = transform(CPoint(r.right, r.bottom));
        return {std::min({a.x, b.x, c.x, d.x}), std::min({a.y, b.y, c.y, d.y}), std::max({a.x, b.x, c.x, d.x}),
                std::max({a.y, b.y, c.y, d.y})};
    }

    // (a * b) applies b first, then a.
    friend CGraphicsTransform operator*(const CGraphicsTransform& a, const CGraphicsTransform& b) {
        return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,      a.m21 * b.m11 + a.m22 * b.m21,
                a.m21 * b.m12 + a.m22 * b.m22, a.m11 * b.dx + a.m12 * b.dy + a.dx, a.m21 * b.dx + a.m22 * b.dy + a.dy};
    }
    friend bool operator==(const CGraphicsTransform&, const CGraphicsTransform&) = default;
};

} // namespace VSTGUI
