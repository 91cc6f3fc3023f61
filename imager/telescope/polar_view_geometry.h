// Polar-alignment error view without a screen: the scale rings, the target's
// geometry for a widget size, where the error marker lands, its colour class,
// the readout arrows and the texts of rings and values.
#ifndef ZEL_POLAR_VIEW_GEOMETRY_H
#define ZEL_POLAR_VIEW_GEOMETRY_H

#include <string>
#include <vector>

// One scale: its limit and its rings, arc-minutes; the last ring is the limit.
struct polar_scale {
	double limit;
	std::vector<double> rings;
};

// 6' (1', 6'), 60' (10', 60'), 300' (60', 300'), 900' (300', 900').
const std::vector<polar_scale> &default_polar_scales();

// The first scale whose limit is not below the total error; the last one when
// every limit is. -1 for an empty table.
int polar_scale_index(const std::vector<polar_scale> &scales, double total_error);

// Target of a w x h view: margin, outer-ring radius and centre, in pixels.
struct polar_target {
	int margin, radius, cx, cy;
};
polar_target polar_target_geometry(int width, int height);

// Where an error (arc-minutes) lies on a target whose outer ring stands for
// outer arc-minutes: positive azimuth left, positive altitude down.
struct polar_point {
	double x, y;
};
polar_point polar_marker_position(const polar_target &target, double outer, double altitude_error, double azimuth_error);
// Where a w x h view draws the marker of a position: held to the view and a
// margin around it, so its pixel arithmetic stays small however far the
// error; false (not drawn) when the position is no number.
enum { POLAR_MARKER_MARGIN = 16 };
bool polar_marker_drawn(const polar_point &position, int width, int height, polar_point *drawn);

// Below 1' good, up to and including 6' warning, beyond bad.
enum polar_error_class { POLAR_ERROR_GOOD, POLAR_ERROR_WARNING, POLAR_ERROR_BAD };
polar_error_class polar_error_class_of(double total_error);

// The ring label: "1'" below 60', "1°" from 60' (no decimals).
std::string polar_ring_label(double arcmin);
// A readout: the absolute value, "0.30'" below 60', "1.26°" from 60'.
std::string polar_value_text(double arcmin);

// The readouts' left edge and their two lines.
int polar_readout_x(const polar_target &target);
// The readout marker of one error: empty for a dot (|error| <= 0.01'),
// else the seven points of its arrow. Azimuth arrows point right for a
// positive error, altitude arrows up.
struct polar_int_point {
	int x, y;
};
std::vector<polar_int_point> polar_azimuth_arrow(int x0, int cy, double azimuth_error);
std::vector<polar_int_point> polar_altitude_arrow(int x0, int cy, double altitude_error);

#endif
