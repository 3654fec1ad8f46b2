/*
 * Converts pitch-class sectors into angles, points, hit tests and outlines around kWheelCentre in
 * frame coordinates. Angles grow clockwise because y points down. Sector 0 is centred straight up,
 * so sector n's centre line lies at n times 30 degrees minus 90.
 */
#include "plugin/editor/wheel_geometry.h"

#include <cmath>
#include <numbers>

#include "plugin/editor/editor_style.h"

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

constexpr double kSectorAngle = std::numbers::pi / 6;
constexpr int kSectorCount = 12;
constexpr int kSectorPathSteps = 24;
constexpr double kDotDiameter = 12;

} // namespace

double sectorCentreAngle(int sector) { return sector * kSectorAngle - std::numbers::pi / 2; }

CPoint wheelPoint(double radius, double angle) {
    return CPoint(kWheelCentre.x + radius * std::cos(angle), kWheelCentre.y + radius * std::sin(angle));
}

bool isInPitchSector(int sector, double x, double y) {
    const double dx = x - kWheelCentre.x;
    const double dy = y - kWheelCentre.y;
    const double squared = dx * dx + dy * dy;
    // Both radii are included. Written negated, the test also rejects NaN coordinates, for which
    // every comparison is false.
    if (!(squared >= kWheelInnerRadius * kWheelInnerRadius && squared <= kWheelOuterRadius * kWheelOuterRadius)) {
        return false;
    }
    // Adding pi/2 measures the angle from straight up, and a full turn added to negative angles
    // brings it into 0 up to 2pi.
    double angle = std::atan2(dy, dx) + std::numbers::pi / 2;
    if (angle < 0) {
        angle += 2 * std::numbers::pi;
    }
    // The small bias puts a point on a boundary into the sector clockwise of it.
    const int owner = static_cast<int>(std::floor(angle / kSectorAngle + 0.5 + 1e-10)) % kSectorCount;
    return owner == sector;
}

void buildSectorPath(CGraphicsPath& path, int sector, double grow) {
    // grow becomes an angle at the label radius. For example, grow 2 widens each side by 2/86
    // radians.
    const double half = grow / kWheelLabelRadius + kSectorAngle / 2;
    const double a0 = sectorCentreAngle(sector) - half;
    const double a1 = sectorCentreAngle(sector) + half;
    const double step = (a1 - a0) / kSectorPathSteps;
    const double outer = kWheelOuterRadius + grow;
    const double inner = kWheelInnerRadius - grow;
    // The path runs the outer arc forwards in 24 straight steps and then the inner arc backwards,
    // so the closed outline never crosses itself.
    path.beginSubpath(wheelPoint(outer, a0));
    for (int k = 1; k <= kSectorPathSteps; ++k) {
        path.addLine(wheelPoint(outer, a0 + k * step));
    }
    path.addLine(wheelPoint(inner, a1));
    for (int k = 1; k <= kSectorPathSteps; ++k) {
        path.addLine(wheelPoint(inner, a1 - k * step));
    }
    path.closeSubpath();
}

void drawWheelDot(CDrawContext& context, double angle) {
    const CPoint centre = wheelPoint(kWheelDotRadius, angle);
    const double r = kDotDiameter / 2;
    context.setFillColor(kMarkerColour);
    context.drawEllipse(CRect(centre.x - r, centre.y - r, centre.x + r, centre.y + r), kDrawFilled);
}

} // namespace qvl::plugin
