/*
 * Each add call appends one Element that fills only the fields its type uses; nothing is checked
 * or merged, so the elements follow the order of the calls. addPath copies another path's
 * elements, passing their points and rectangles through an optional transform. getBoundingBox
 * folds every recorded point and rectangle corner into one rectangle.
 */
#include "sdk/vstgui/cgraphicspath.h"

#include <limits>

namespace VSTGUI {

void CGraphicsPath::beginSubpath(const CPoint& start) {
    elements.push_back({.type = Element::kBeginSubpath, .point = start});
}

void CGraphicsPath::addLine(const CPoint& to) { elements.push_back({.type = Element::kLine, .point = to}); }

void CGraphicsPath::addBezierCurve(const CPoint& control1, const CPoint& control2, const CPoint& end) {
    elements.push_back({.type = Element::kBezierCurve, .point = end, .control1 = control1, .control2 = control2});
}

void CGraphicsPath::addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise) {
    elements.push_back(
        {.type = Element::kArc, .rect = rect, .startAngle = startAngle, .endAngle = endAngle, .clockwise = clockwise});
}

void CGraphicsPath::addEllipse(const CRect& rect) { elements.push_back({.type = Element::kEllipse, .rect = rect}); }

void CGraphicsPath::addRect(const CRect& rect) { elements.push_back({.type = Element::kRect, .rect = rect}); }

void CGraphicsPath::closeSubpath() { elements.push_back({.type = Element::kCloseSubpath}); }

void CGraphicsPath::addPath(const CGraphicsPath& other, const CGraphicsTransform* transform) {
    // Each element is taken by value, so other's elements stay unchanged while the copy is
    // transformed.
    for (Element e : other.elements) {
        if (transform) {
            e.point = transform->transform(e.point);
            e.control1 = transform->transform(e.control1);
            e.control2 = transform->transform(e.control2);
            // A rectangle becomes the bounding box of its transformed corners, and the arc angles
            // are copied as they are.
            e.rect = transform->transform(e.rect);
        }
        elements.push_back(e);
    }
}

CRect CGraphicsPath::getBoundingBox() const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The box starts inverted at infinity, so the first point included sets all four edges.
    CRect box(inf, inf, -inf, -inf);
    const auto include = [&](const CPoint& p) {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    };
    for (const Element& e : elements) {
        switch (e.type) {
            case Element::kBezierCurve:
                include(e.control1);
                include(e.control2);
                // A curve's end point is included too, as for lines and subpath starts; control
                // points can push the box beyond the drawn curve.
                [[fallthrough]];
            case Element::kBeginSubpath:
            case Element::kLine: include(e.point); break;
            case Element::kArc:
            case Element::kEllipse:
            case Element::kRect:
                include(e.rect.getTopLeft());
                include(CPoint(e.rect.right, e.rect.bottom));
                break;
            case Element::kCloseSubpath: break;
        }
    }
    // If no point was included (an empty path, or only close elements), left is still +inf and
    // larger than right, so an empty CRect is returned.
    return box.left > box.right ? CRect() : box;
}

} // namespace VSTGUI
