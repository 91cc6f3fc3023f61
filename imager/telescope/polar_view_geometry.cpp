// Polar-alignment error view: geometry, scales, arrows and texts.
#include "polar_view_geometry.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

const std::vector<polar_scale> &default_polar_scales() {
	// Built once on the first call; each scale's last ring equals its limit.
	static const std::vector<polar_scale> scales = { { 6, { 1, 6 } }, { 60, { 10, 60 } }, { 300, { 60, 300 } }, { 900, { 300, 900 } } };
	return scales;
}

// Linear scan: a 45' error picks index 1 (limit 60'), 1000' falls back to the last scale, and an
// empty table gives -1.
int polar_scale_index(const std::vector<polar_scale> &scales, double total_error) {
	for (size_t i = 0; i < scales.size(); i++)
		if (scales[i].limit >= total_error)
			return (int)i;
	return (int)scales.size() - 1;
}

// For a 400 x 240 view, the margin is 24, the radius is min(200, 192)/2 = 96 and the centre is
// (120, 120), so the target sits on the left and leaves room for the readouts.
polar_target polar_target_geometry(int width, int height) {
	polar_target t;
	t.margin = (int)(0.1 * std::min(width, height));
	t.radius = std::min(width / 2, height - 2 * t.margin) / 2;
	t.cx = t.margin + t.radius;
	t.cy = height / 2;
	return t;
}

// A non-positive outer scale puts the marker at the centre. With radius 96, outer 60', azimuth 30'
// and altitude -15', the marker lands at (120-48, 120-24) = (72, 96).
polar_point polar_marker_position(const polar_target &target, double outer, double altitude_error, double azimuth_error) {
	if (outer <= 0)
		return { (double)target.cx, (double)target.cy };
	return { target.cx - target.radius * azimuth_error / outer, target.cy + target.radius * altitude_error / outer };
}

bool polar_marker_drawn(const polar_point &position, int width, int height, polar_point *drawn) {
	if (isnan(position.x) || isnan(position.y))
		return false;
	const double margin = POLAR_MARKER_MARGIN;
	drawn->x = fmin(fmax(position.x, -margin), width + margin);
	drawn->y = fmin(fmax(position.y, -margin), height + margin);
	return true;
}

polar_error_class polar_error_class_of(double total_error) {
	if (total_error < 1)
		return POLAR_ERROR_GOOD;
	if (total_error <= 6)
		return POLAR_ERROR_WARNING;
	return POLAR_ERROR_BAD;
}

std::string polar_ring_label(double arcmin) {
	char text[64];
	if (arcmin >= 60)
		snprintf(text, sizeof(text), "%.0f°", arcmin / 60);
	else
		snprintf(text, sizeof(text), "%.0f'", arcmin);
	return text;
}

std::string polar_value_text(double arcmin) {
	// The sign is dropped; the arrows show the direction.
	double value = fabs(arcmin);
	char text[64];
	if (value >= 60)
		snprintf(text, sizeof(text), "%.2f°", value / 60);
	else
		snprintf(text, sizeof(text), "%.2f'", value);
	return text;
}

int polar_readout_x(const polar_target &target) {
	return target.cx + target.radius + 10;
}

// Drawn pointing right with its tip at x0+28; a negative error mirrors it about x0+16, so the tip
// lands at x0+4. The altitude arrow below mirrors about cy+20 in the same way.
std::vector<polar_int_point> polar_azimuth_arrow(int x0, int cy, double azimuth_error) {
	if (fabs(azimuth_error) <= 0.01)
		return {};
	std::vector<polar_int_point> right = { { x0 + 4, cy - 24 }, { x0 + 4, cy - 16 }, { x0 + 16, cy - 16 }, { x0 + 16, cy - 12 },
		{ x0 + 28, cy - 20 }, { x0 + 16, cy - 28 }, { x0 + 16, cy - 24 } };
	if (azimuth_error < 0)
		for (polar_int_point &p : right)
			p.x = 2 * (x0 + 16) - p.x;
	return right;
}

std::vector<polar_int_point> polar_altitude_arrow(int x0, int cy, double altitude_error) {
	if (fabs(altitude_error) <= 0.01)
		return {};
	std::vector<polar_int_point> up = { { x0 + 12, cy + 32 }, { x0 + 20, cy + 32 }, { x0 + 20, cy + 20 }, { x0 + 24, cy + 20 },
		{ x0 + 16, cy + 8 }, { x0 + 8, cy + 20 }, { x0 + 12, cy + 20 } };
	if (altitude_error < 0)
		for (polar_int_point &p : up)
			p.y = 2 * (cy + 20) - p.y;
	return up;
}
