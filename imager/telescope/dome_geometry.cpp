/*
 * Works out where a telescope inside a dome meets the dome's shell and whether the opening lets it
 * see out, and also sizes the dome and rotator drawings. dome_required_azimuth, dome_view_blocked
 * and dome_status_text each start a ray at dome_ota_origin, which moves the mount pivot sideways
 * by ota_offset. The ray runs along dome_telescope_direction and meets the sphere of the dome's
 * radius in dome_intersect, and dome_in_opening then tests that hit point against the shutter.
 * Coordinates put x along offset_ew, y along offset_ns and z up, so azimuth 0 points along +y and
 * 90 along +x, and angles are taken in degrees.
 */
#include "dome_geometry.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

static const double degree = M_PI / 180.0;

double dome_normalise_azimuth(double degrees) {
	// fmod keeps the sign, so -30 becomes 330. The final test maps a small negative that rounds up
	// to exactly 360 back to 0.
	double a = fmod(degrees, 360.0);
	if (a < 0)
		a += 360.0;
	return a >= 360.0 ? 0.0 : a;
}

static double default_tube_length(const dome_model &m) {
	double r = m.radius;
	// The default is the larger of 0.45 × radius and twice the OTA offset, capped at 1.4 × radius;
	// radius 2 with offset 0.3 gives 0.9.
	double b = std::max(0.45 * r, 2 * m.ota_offset);
	if (b <= 0)
		return r < 0.1 ? 1.4 * 0.1 : std::min(0.5, 1.4 * r);
	return r < 0.1 ? std::min(b, 1.4 * 0.1) : std::min(b, 1.4 * r);
}

double dome_effective_tube_length(const dome_model &m) {
	return m.tube_length > 0 ? m.tube_length : default_tube_length(m);
}

double dome_effective_aperture(const dome_model &m) {
	return m.aperture > 0 ? m.aperture : std::max(dome_effective_tube_length(m) / 5, 0.05);
}

double dome_half_slit_width(const dome_model &m) {
	if (m.radius <= 0)
		return 0;
	// The result is half the shutter width, kept between 4% and 98% of the radius; radius 2 with
	// shutter width 1 gives 0.5.
	return std::max(std::min(0.98 * m.radius, 0.5 * m.shutter_width), 0.04 * m.radius);
}

dome_vec dome_telescope_direction(const dome_model &m) {
	double a = m.telescope_azimuth * degree, h = m.telescope_altitude * degree;
	// This is a unit vector: altitude 0 with azimuth 0 gives (0, 1, 0), and azimuth 90 gives (1,
	// 0, 0).
	return { sin(a) * cos(h), cos(a) * cos(h), sin(h) };
}

dome_vec dome_mount_pivot(const dome_model &m) {
	return { m.offset_ew, m.offset_ns, m.offset_vertical };
}

dome_vec dome_ota_origin(const dome_model &m) {
	dome_vec p = dome_mount_pivot(m);
	double d = m.ota_offset;
	if (d <= 0)
		return p;
	double a = m.telescope_azimuth * degree, h = m.telescope_altitude * degree, phi = m.latitude * degree;
	// e is the cross product of (0, cos φ, sin φ), the axis raised from +y by the latitude, with
	// the telescope direction, so the offset is perpendicular to both.
	dome_vec e = { cos(phi) * sin(h) - sin(phi) * cos(a) * cos(h), sin(phi) * sin(a) * cos(h), -cos(phi) * sin(a) * cos(h) };
	double n = sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
	bool east = m.side_of_pier == 1;
	// Here the telescope lies along that axis, so a horizontal vector across the azimuth is used
	// instead.
	if (n < 1e-9) {
		e = { cos(a), -sin(a), 0 };
		if (m.side_of_pier != 0 && fabs(e.x) > 1e-6 && (e.x > 0) != east)
			d = -d;
	} else {
		e = { e.x / n, e.y / n, e.z / n };
		// With side_of_pier 0, or e nearly without an x part, the offset is turned to point
		// upward. Otherwise it is flipped to point toward +x for side_of_pier 1 and toward -x for
		// other values.
		if (m.side_of_pier == 0 || fabs(e.x) <= 1e-6) {
			if (e.z < -1e-9)
				d = -d;
		} else if ((e.x > 0) != east) {
			d = -d;
		}
	}
	return { p.x + d * e.x, p.y + d * e.y, p.z + d * e.z };
}

bool dome_intersect(const dome_model &m, dome_vec *hit) {
	double r = m.radius;
	if (r <= 0)
		return false;
	dome_vec o = dome_ota_origin(m), d = dome_telescope_direction(m);
	double oo = o.x * o.x + o.y * o.y + o.z * o.z;
	// An origin on or outside the sphere has no exit point.
	if (sqrt(oo) >= r)
		return false;
	double k = o.x * d.x + o.y * d.y + o.z * d.z;
	double q = k * k - (oo - r * r);
	if (q < 0)
		return false;
	// Because d is a unit vector, |o + t d| = r gives t = -k ± sqrt(q); the origin is inside, so
	// the larger root is the forward hit.
	double t = sqrt(q) - k;
	if (hit)
		*hit = { o.x + t * d.x, o.y + t * d.y, o.z + t * d.z };
	return true;
}

bool dome_in_opening(const dome_model &m, const dome_vec &point) {
	double position = m.shutter;
	if (position <= 0)
		return false;
	double z = m.dome_azimuth * degree;
	// f is the hit point's distance along the dome azimuth and g its offset across it.
	double f = point.x * sin(z) + point.y * cos(z);
	double g = point.x * cos(z) - point.y * sin(z);
	if (m.type == 1) {
		double angle = atan2(g, f) / degree;
		// Type 1 is open from -90° up to 180·position − 90° about the dome azimuth, so position
		// 0.5 reaches 0°.
		return angle >= -90 && angle <= 180 * position - 90;
	}
	if (m.type == 2)
		return fabs(g) <= m.radius * position;
	double s = dome_half_slit_width(m);
	// Other types use a slit of half width s, narrowed by position, that is open in front and
	// rounded behind by a circle of radius s.
	if (fabs(g) > position * s)
		return false;
	if (f >= 0)
		return true;
	return g * g + f * f <= s * s;
}

double dome_required_azimuth(const dome_model &m) {
	dome_vec hit;
	if (m.radius <= 0 || !dome_intersect(m, &hit))
		return m.telescope_azimuth;
	// atan2(x, y) gives the hit point's azimuth, measured from +y toward +x.
	return dome_normalise_azimuth(atan2(hit.x, hit.y) / degree);
}

bool dome_view_blocked(const dome_model &m) {
	dome_vec hit;
	if (m.radius <= 0 || !dome_intersect(m, &hit))
		return false;
	return !dome_in_opening(m, hit);
}

std::string dome_status_text(const dome_model &m, bool *ok) {
	dome_vec hit;
	*ok = false;
	// The checks run in this order, so a mount outside the dome is reported even when the shutter
	// is closed.
	if (!dome_intersect(m, &hit))
		return "Mount outside the dome";
	if (m.shutter <= 0)
		return m.type == 0 ? "Shutter closed" : "Dome closed";
	if (dome_in_opening(m, hit)) {
		*ok = true;
		return m.type == 0 ? "Slit aligned" : "View is clear";
	}
	if (m.type == 2)
		return "Shells block the view";
	char text[96];
	snprintf(text, sizeof(text), "Dome blocks the view, needs %.1f°", dome_required_azimuth(m));
	return text;
}

square_area aligned_square(double width, double height, int alignment) {
	double side = std::min(width, height);
	// The bits match Qt's AlignLeft 0x1, AlignRight 0x2, AlignTop 0x20 and AlignBottom 0x40. With
	// neither bit of a pair set, the square is centred: 300×200 gives x 50, y 0 and side 200.
	double x = (alignment & 0x1) ? 0 : (width - side) / ((alignment & 0x2) ? 1 : 2);
	double y = (alignment & 0x20) ? 0 : (height - side) / ((alignment & 0x40) ? 1 : 2);
	return { x, y, side };
}

double dome_scale(const dome_model &m, double side, bool compass) {
	double p = std::max(side / 2 - 2, 10.0);
	double e = dome_effective_tube_length(m) / 2 + hypot(m.offset_ew, m.offset_ns) + std::max(m.ota_offset, 0.0);
	double r = std::max(e, std::max(m.radius, 0.1));
	if (m.type == 0 && m.radius > 0) {
		double s = dome_half_slit_width(m);
		r = std::max(r, hypot(m.radius + 0.1 * s, 2.4 * s));
	}
	double k = compass ? 21 : 3;
	// The result is pixels per unit. Both the largest extent and the radius plus a margin (21
	// pixels with a compass, 3 without) must fit, and the result never drops below 0.1.
	return std::max(std::min(p / r, (p - k) / std::max(m.radius, 0.1)), 0.1);
}

double rotator_dial_radius(double side) {
	return side / 2 - std::max(0.065 * side, 6.0);
}

double rotator_pick(double centre_x, double centre_y, double x, double y, bool reversed, double minimum, double maximum) {
	// The angle is measured clockwise from straight up, with screen y growing downward.
	double a = dome_normalise_azimuth(90 - atan2(centre_y - y, x - centre_x) / degree);
	if (reversed)
		a = dome_normalise_azimuth(-a);
	if (maximum - minimum >= 360)
		return a;
	// The angle is shifted by ±360 into [minimum, maximum] where it fits, so a range of -180..180
	// turns 270 into -90. An angle that fits neither way gives minimum.
	if (a > maximum && minimum <= a - 360)
		return std::min(maximum, a - 360);
	if (a >= minimum)
		return std::min(maximum, a);
	if (a + 360 >= minimum && a + 360 <= maximum)
		return a + 360;
	return minimum;
}
