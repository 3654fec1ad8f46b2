/*
 * Implements the drawing context over a cairo context: each draw call builds a cairo path in
 * logical units, then fills or strokes it with colours kept in a state record. The state's
 * transform and the surface scale factor together form cairo's matrix, while the clip is kept in
 * surface logical units and reapplied under an identity matrix. saveGlobalState and
 * restoreGlobalState push and pop whole state records, and Transform is a scoped guard that
 * composes a transform in and restores the previous one.
 */
#include "sdk/vstgui/cdrawcontext.h"

#include <cmath>
#include <numbers>

#include "sdk/vstgui/cairo_graphics.h"

namespace VSTGUI {

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Passes the transform's fields in cairo's xx, yx, xy, yy, x0, y0 order.
cairo_matrix_t toCairo(const CGraphicsTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.m11, t.m21, t.m12, t.m22, t.dx, t.dy);
    return m;
}

// Draws a unit circle under a translate-and-scale; cairo stores path points in device space, so
// restoring the matrix keeps the arc's shape while the later stroke uses an unscaled pen.
// Degenerate rects add nothing. cairo_arc also draws a line from any current point to the arc's
// start, which drawArc relies on.
void traceArc(cairo_t* cr, const CRect& rect, double startDegrees, double endDegrees, bool clockwise) {
    if (rect.getWidth() <= 0 || rect.getHeight() <= 0)
        return;
    cairo_save(cr);
    const CPoint c = rect.getCenter();
    cairo_translate(cr, c.x, c.y);
    cairo_scale(cr, rect.getWidth() / 2, rect.getHeight() / 2);
    // With y pointing down, increasing angles turn clockwise on screen: 0 degrees is the right
    // edge, 90 the bottom.
    if (clockwise)
        cairo_arc(cr, 0, 0, 1, radians(startDegrees), radians(endDegrees));
    else
        cairo_arc_negative(cr, 0, 0, 1, radians(startDegrees), radians(endDegrees));
    cairo_restore(cr);
}

// An ellipse inscribed in rect, as a closed cairo subpath.
void traceEllipse(cairo_t* cr, const CRect& rect) {
    // A new subpath stops cairo from joining the ellipse to the previous point.
    cairo_new_sub_path(cr);
    traceArc(cr, rect, 0, 360, true);
    cairo_close_path(cr);
}

} // namespace

// Logical bounds are pixels over the factor: 400 x 300 pixels at factor 2 give 200 x 150.
CDrawContext::Impl::Impl(cairo_surface_t* surface, double factor, CPoint pixelSize)
    : cr(cairo_create(surface)), scaleFactor(factor), surfaceBounds(0, 0, pixelSize.x / factor, pixelSize.y / factor) {}

CDrawContext::Impl::~Impl() { cairo_destroy(cr); }

namespace Cairo {

std::unique_ptr<CDrawContext> createDrawContext(cairo_surface_t* surface, double scaleFactor, CPoint pixelSize) {
    return std::make_unique<CDrawContext>(std::make_unique<CDrawContext::Impl>(surface, scaleFactor, pixelSize));
}

} // namespace Cairo

// No clip is pushed here because a fresh cairo context is unclipped, which matches the full
// surface bounds just stored; drawing starts aliased.
CDrawContext::CDrawContext(std::unique_ptr<Impl> impl) : native(std::move(impl)) {
    state.deviceClip = native->surfaceBounds;
    applyTransform();
    applyLine();
    setDrawMode(kAliasing);
}

CDrawContext::~CDrawContext() = default;

double CDrawContext::getScaleFactor() const { return native->scaleFactor; }

void CDrawContext::applyTransform() {
    // The cairo matrix carries both the view transform and the scale factor, so callers draw in
    // logical units.
    CGraphicsTransform device = state.transform;
    device.scale(native->scaleFactor, native->scaleFactor);
    const cairo_matrix_t m = toCairo(device);
    cairo_set_matrix(native->cr, &m);
}

void CDrawContext::applyClip() {
    cairo_t* cr = native->cr;
    // The clip is set under an identity matrix so it is in device pixels (10, 10, 50 x 20 at
    // factor 2 becomes 20, 20, 100 x 40); the transform is then put back because the identity
    // replaced it.
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    const double s = native->scaleFactor;
    const CRect& c = state.deviceClip;
    cairo_rectangle(cr, c.left * s, c.top * s, c.getWidth() * s, c.getHeight() * s);
    cairo_clip(cr);
    applyTransform();
}

void CDrawContext::applyColor(const CColor& color) {
    // globalAlpha scales the colour's alpha: alpha 128 with global alpha 0.5 gives about 0.25.
    cairo_set_source_rgba(native->cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                          color.alpha / 255.0 * state.globalAlpha);
}

void CDrawContext::applyLine() {
    cairo_t* cr = native->cr;
    cairo_set_line_width(cr, state.lineWidth);
    static constexpr cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    // The style's cap and join values index these arrays directly, so the entries follow those
    // values' order.
    cairo_set_line_cap(cr, caps[state.lineStyle.getLineCap()]);
    cairo_set_line_join(cr, joins[state.lineStyle.getLineJoin()]);
}

void CDrawContext::setLineWidth(CCoord width) {
    state.lineWidth = width;
    applyLine();
}

void CDrawContext::setLineStyle(const CLineStyle& style) {
    state.lineStyle = style;
    applyLine();
}

void CDrawContext::setDrawMode(int32_t mode) {
    state.drawMode = mode;
    // Only the anti-aliasing bit affects cairo; the whole mode is kept for restoreGlobalState.
    cairo_set_antialias(native->cr, (mode & kAntiAliasing) ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// Colours are only stored here; applyColor sends them to cairo when a shape is drawn.
void CDrawContext::setFillColor(const CColor& color) { state.fillColor = color; }

void CDrawContext::setFrameColor(const CColor& color) { state.frameColor = color; }

void CDrawContext::setFontColor(const CColor& color) { state.fontColor = color; }

void CDrawContext::setGlobalAlpha(float alpha) { state.globalAlpha = alpha; }

void CDrawContext::setFont(const CFontDesc* font, CCoord size, int32_t style) {
    if (!font) {
        state.font.reset();
        return;
    }
    // With neither size nor style overridden the caller's description is shared; otherwise a
    // changed copy is used and the caller's font stays untouched.
    if (size <= 0 && style < 0) {
        state.font = const_cast<CFontDesc*>(font);
        return;
    }
    auto copy = makeOwned<CFontDesc>(*font);
    if (size > 0)
        copy->setSize(size);
    if (style >= 0)
        copy->setStyle(style);
    state.font = copy;
}

void CDrawContext::pathShape(CDrawStyle style) {
    cairo_t* cr = native->cr;
    // fill_preserve keeps the path so the stroke can follow, drawing the outline over the fill.
    if (style == kDrawFilled || style == kDrawFilledAndStroked) {
        applyColor(state.fillColor);
        if (style == kDrawFilledAndStroked)
            cairo_fill_preserve(cr);
        else
            cairo_fill(cr);
    }
    if (style == kDrawStroked || style == kDrawFilledAndStroked) {
        applyColor(state.frameColor);
        cairo_stroke(cr);
    }
}

void CDrawContext::drawLine(const CPoint& start, const CPoint& end) {
    cairo_t* cr = native->cr;
    cairo_new_path(cr);
    cairo_move_to(cr, start.x, start.y);
    cairo_line_to(cr, end.x, end.y);
    pathShape(kDrawStroked);
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
    cairo_t* cr = native->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
    pathShape(style);
}

void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style) {
    cairo_new_path(native->cr);
    traceEllipse(native->cr, rect);
    pathShape(style);
}

void CDrawContext::drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style) {
    cairo_t* cr = native->cr;
    cairo_new_path(cr);
    // Filled styles start at the centre, so cairo_arc's lead-in line and the close give a pie
    // slice; a stroked arc is the bare curve.
    if (style != kDrawStroked) {
        const CPoint c = rect.getCenter();
        cairo_move_to(cr, c.x, c.y);
    }
    traceArc(cr, rect, startAngle, endAngle, true);
    if (style != kDrawStroked)
        cairo_close_path(cr);
    pathShape(style);
}

void CDrawContext::drawPolygon(const std::vector<CPoint>& points, CDrawStyle style) {
    if (points.empty())
        return;
    cairo_t* cr = native->cr;
    // The polygon is not closed: filling closes it implicitly, stroking leaves it open.
    cairo_new_path(cr);
    cairo_move_to(cr, points.front().x, points.front().y);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, points[i].x, points[i].y);
    pathShape(style);
}

void CDrawContext::clearRect(const CRect& rect) {
    cairo_t* cr = native->cr;
    cairo_save(cr);
    // CLEAR makes the covered pixels fully transparent whatever the source; restore puts the
    // operator back, and the current clip still limits it.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
    cairo_fill(cr);
    cairo_restore(cr);
}

SharedPointer<CGraphicsPath> CDrawContext::createGraphicsPath() { return makeOwned<CGraphicsPath>(); }

SharedPointer<CGraphicsPath> CDrawContext::createTextPath(const CFontDesc* font, const std::string& text) {
    auto path = makeOwned<CGraphicsPath>();
    // A null font or empty text gives an empty path, not null.
    if (!font || text.empty())
        return path;
    // Text is traced on a throwaway 1 x 1 surface so the context's own path and current point are
    // untouched; the outline's baseline starts at 0, 0.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    cairo_set_font_face(cr, Cairo::fontFaceOf(*font));
    cairo_set_font_size(cr, font->getSize());
    cairo_move_to(cr, 0, 0);
    cairo_text_path(cr, text.c_str());
    cairo_path_t* outline = cairo_copy_path(cr);
    // Each record is a header followed by its points, and header.length counts both, so d[1] to
    // d[3] are the current record's points.
    for (int i = 0; i < outline->num_data; i += outline->data[i].header.length) {
        const cairo_path_data_t* d = &outline->data[i];
        switch (d->header.type) {
            case CAIRO_PATH_MOVE_TO: path->beginSubpath({d[1].point.x, d[1].point.y}); break;
            case CAIRO_PATH_LINE_TO: path->addLine({d[1].point.x, d[1].point.y}); break;
            case CAIRO_PATH_CURVE_TO:
                path->addBezierCurve({d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y},
                                     {d[3].point.x, d[3].point.y});
                break;
            case CAIRO_PATH_CLOSE_PATH: path->closeSubpath(); break;
        }
    }
    cairo_path_destroy(outline);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return path;
}

void CDrawContext::tracePath(const CGraphicsPath& path) {
    cairo_t* cr = native->cr;
    // Only builds the path on the context; callers fill or stroke it.
    cairo_new_path(cr);
    for (const CGraphicsPath::Element& e : path.getElements()) {
        switch (e.type) {
            case CGraphicsPath::Element::kBeginSubpath:
                cairo_new_sub_path(cr);
                cairo_move_to(cr, e.point.x, e.point.y);
                break;
            case CGraphicsPath::Element::kLine: cairo_line_to(cr, e.point.x, e.point.y); break;
            case CGraphicsPath::Element::kBezierCurve:
                cairo_curve_to(cr, e.control1.x, e.control1.y, e.control2.x, e.control2.y, e.point.x, e.point.y);
                break;
            // Arcs continue the current subpath, joined by a line from the last point; ellipses
            // start their own.
            case CGraphicsPath::Element::kArc: traceArc(cr, e.rect, e.startAngle, e.endAngle, e.clockwise); break;
            case CGraphicsPath::Element::kEllipse: traceEllipse(cr, e.rect); break;
            case CGraphicsPath::Element::kRect:
                cairo_rectangle(cr, e.rect.left, e.rect.top, e.rect.getWidth(), e.rect.getHeight());
                break;
            case CGraphicsPath::Element::kCloseSubpath: cairo_close_path(cr); break;
        }
    }
}

void CDrawContext::drawGraphicsPath(const CGraphicsPath* path, PathDrawMode mode,
                                    const CGraphicsTransform* transformation) {
    if (!path)
        return;
    // The guard lives until return, so the path is traced under the combined transform and the
    // previous transform returns afterwards.
    std::unique_ptr<Transform> applied;
    if (transformation)
        applied = std::make_unique<Transform>(*this, *transformation);
    tracePath(*path);
    cairo_t* cr = native->cr;
    if (mode == kPathStroked) {
        applyColor(state.frameColor);
        cairo_stroke(cr);
        return;
    }
    cairo_set_fill_rule(cr, mode == kPathFilledEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    applyColor(state.fillColor);
    cairo_fill(cr);
    // Back to cairo's default rule so later fills are unaffected.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void CDrawContext::drawString(const std::string& text, const CPoint& baseline, bool antialias) {
    const CFontDesc* font = state.font.get();
    if (!font || text.empty())
        return;
    if (const IFontPainter* painter = font->getPlatformFont()->getPainter())
        painter->drawString(this, text, baseline, antialias);
}

void CDrawContext::drawString(const std::string& text, const CRect& rect, CHoriTxtAlign align, bool antialias) {
    const CFontDesc* font = state.font.get();
    if (!font || text.empty())
        return;
    const IPlatformFont* platformFont = font->getPlatformFont();
    const IFontPainter* painter = platformFont->getPainter();
    if (!painter)
        return;
    const CCoord width = painter->getStringWidth(this, text, antialias);
    // Puts the middle of capital letters at the rect's vertical middle: top 0, height 20 and cap
    // height 10 give baseline 15. Centring text 40 wide in 100 adds 30 to x; text wider than the
    // rect starts left of it and is not clipped here.
    CPoint baseline(rect.left, rect.top + rect.getHeight() / 2 + platformFont->getCapHeight() / 2);
    if (align == kCenterText)
        baseline.x += (rect.getWidth() - width) / 2;
    else if (align == kRightText)
        baseline.x = rect.right - width;
    painter->drawString(this, text, baseline, antialias);
}

CCoord CDrawContext::getStringWidth(const std::string& text) {
    const CFontDesc* font = state.font.get();
    if (!font)
        return 0;
    const IFontPainter* painter = font->getPlatformFont()->getPainter();
    // Always measured as antialiased text.
    return painter ? painter->getStringWidth(this, text, true) : 0;
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset, float alpha) {
    if (!bitmap)
        return;
    // CBitmap::draw uses the alpha as given, so the context's global alpha is folded in here.
    bitmap->draw(this, dest, offset, alpha * state.globalAlpha);
}

void CDrawContext::setClipRect(const CRect& clip) {
    // Replaces rather than narrows the previous clip: the rect, in current user coordinates, is
    // mapped through the transform and bound to the surface.
    state.deviceClip = state.transform.transform(clip).bound(native->surfaceBounds);
    applyClip();
}

CRect& CDrawContext::getClipRect(CRect& clip) const {
    // The inverse transform maps the stored clip back to current user coordinates.
    clip = state.transform.inverse().transform(state.deviceClip);
    return clip;
}

void CDrawContext::resetClipRect() {
    state.deviceClip = native->surfaceBounds;
    applyClip();
}

void CDrawContext::saveGlobalState() { savedStates.push_back(state); }

void CDrawContext::restoreGlobalState() {
    if (savedStates.empty())
        return;
    state = std::move(savedStates.back());
    savedStates.pop_back();
    // applyClip also reapplies the transform; colours, alpha and font need nothing because they
    // are read at draw time.
    applyClip();
    applyLine();
    setDrawMode(state.drawMode);
}

CDrawContext::Transform::Transform(CDrawContext& c, const CGraphicsTransform& transform)
    : context(c), previous(c.state.transform) {
    // Each guard restores its own previous transform, so nested guards must end in reverse order
    // of creation.
    context.state.transform = previous * transform;
    context.applyTransform();
}

CDrawContext::Transform::~Transform() {
    context.state.transform = previous;
    context.applyTransform();
}

} // namespace VSTGUI
