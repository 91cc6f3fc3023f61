// Dome and rotator views without a screen: the dome model seen from above
// (the optical axis from the mount's pivot, its hit on the dome sphere, the
// opening test, the status), the square drawing area and scale, and the
// rotator dial's pick within its limits. Metres; x east, y north, z up;
// azimuths in degrees from north through east.
#ifndef ZEL_DOME_GEOMETRY_H
#define ZEL_DOME_GEOMETRY_H

#include <string>

struct dome_model {
	int type = 0;                 // 0 slit, 1 half-sphere opening, 2 shells without rotation
	double radius = 2.5;          // 0 or less: no dimensions
	double shutter_width = 1.0;
	double offset_ns = 0, offset_ew = 0, offset_vertical = 0, ota_offset = 0;
	double latitude = 45.0;
	double tube_length = 0, aperture = 0;   // 0: derived
	int side_of_pier = 0;         // 0 unknown, 1 east, 2 west
	double dome_azimuth = 0;      // [0, 360)
	double telescope_azimuth = 0; // [0, 360)
	double telescope_altitude = 45.0;
	double shutter = 0;           // 0 closed .. 1 open
};

struct dome_vec {
	double x, y, z;
};

// The remainder of division by 360, plus 360 when negative.
double dome_normalise_azimuth(double degrees);
double dome_effective_tube_length(const dome_model &m);
double dome_effective_aperture(const dome_model &m);
double dome_half_slit_width(const dome_model &m);
dome_vec dome_telescope_direction(const dome_model &m);
dome_vec dome_mount_pivot(const dome_model &m);
dome_vec dome_ota_origin(const dome_model &m);
// The optical axis's hit on the dome sphere; false when the origin lies
// outside it or there are no dimensions.
bool dome_intersect(const dome_model &m, dome_vec *hit);
bool dome_in_opening(const dome_model &m, const dome_vec &point);
double dome_required_azimuth(const dome_model &m);
bool dome_view_blocked(const dome_model &m);

// The status line: its text (required azimuth filled in) and whether it is
// the ok colour's.
std::string dome_status_text(const dome_model &m, bool *ok);

// The square drawing area in a widget, by Qt alignment flags.
struct square_area {
	double x, y, side;
};
square_area aligned_square(double width, double height, int alignment);
// Pixels per metre of the dome drawing in a square of that side.
double dome_scale(const dome_model &m, double side, bool compass);

// The rotator dial's radius in a square of that side (4 or less: nothing drawn).
double rotator_dial_radius(double side);
// The dial angle under a pointer, fitted to [minimum, maximum].
double rotator_pick(double centre_x, double centre_y, double x, double y, bool reversed, double minimum, double maximum);

#endif
