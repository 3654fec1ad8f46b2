#pragma once

// Where the tuner wheel lies in the editor frame: a ring of twelve 30-degree sectors,
// one per pitch class, C at the top and the classes following clockwise.

#include "sdk/vstgui/cdrawcontext.h"
#include "sdk/vstgui/cgeometry.h"
#include "sdk/vstgui/cgraphicspath.h"

namespace qvl::plugin {

inline constexpr VSTGUI::CPoint kWheelCentre{132, 164};
// The rectangle of the pitch display and of every note segment.
inline constexpr VSTGUI::CRect kWheelFaceRect{16, 48, 248, 280};
// The ring's view, with room around it for the ring's shading.
inline constexpr VSTGUI::CRect kWheelSurfaceRect{11, 43, 253, 285};
inline constexpr double kWheelInnerRadius = 40;
inline constexpr double kWheelOuterRadius = 112;
inline constexpr double kWheelLabelRadius = 86;
inline constexpr double kWheelDotRadius = 58;
inline constexpr double kWheelArcRadius = 110.5;

// Angle of the centre line of sector i in radians, clockwise with y downwards; -pi/2 is up.
double sectorCentreAngle(int sector);
// The point at radius r and angle a around the wheel's centre.
VSTGUI::CPoint wheelPoint(double radius, double angle);
// The ring between radius 40 and 112 (both included), within the half-open angle range
// from 15 degrees before the sector's centre line to 15 degrees after it.
bool isInPitchSector(int sector, double x, double y);
// The sector's outline, grown by grow on every side, as one closed subpath.
void buildSectorPath(VSTGUI::CGraphicsPath& path, int sector, double grow);
// A marker dot on the wheel at the angle, at the dots' radius.
void drawWheelDot(VSTGUI::CDrawContext& context, double angle);

} // namespace qvl::plugin
