// The dome and rotator views' geometry without a screen: normalising, the
// optical axis's origin and hit, the opening test of each dome type, the
// status, the drawing's square and scale, and the rotator's picks within
// its limits.
#include <math.h>

#include <gtest/gtest.h>

#include "dome_geometry.h"

TEST(DomeGeometry, AzimuthsNormalise) {
	struct { double in, out; } cases[] = { { -30, 330 }, { 725, 5 }, { 360, 0 }, { -360, 0 }, { 0, 0 }, { -0.5, 359.5 } };
	for (auto &c : cases)
		EXPECT_DOUBLE_EQ(dome_normalise_azimuth(c.in), c.out) << c.in;
}

TEST(DomeGeometry, DerivedSizes) {
	dome_model m;
	m.radius = 2.5;
	EXPECT_DOUBLE_EQ(dome_effective_tube_length(m), 1.125);          // 0.45 R
	EXPECT_DOUBLE_EQ(dome_effective_aperture(m), 1.125 / 5);
	EXPECT_DOUBLE_EQ(dome_half_slit_width(m), 0.5);
	m.ota_offset = 1.0;
	EXPECT_DOUBLE_EQ(dome_effective_tube_length(m), 2.0);            // 2 x OTA offset
	m.radius = 0.05;
	EXPECT_DOUBLE_EQ(dome_effective_tube_length(m), 0.14);
	m.ota_offset = 0;
	m.radius = 0;
	EXPECT_DOUBLE_EQ(dome_effective_tube_length(m), 1.4 * 0.1);
	EXPECT_DOUBLE_EQ(dome_half_slit_width(m), 0);
	m.tube_length = 0.8;
	m.aperture = 0.2;
	EXPECT_DOUBLE_EQ(dome_effective_tube_length(m), 0.8);
	EXPECT_DOUBLE_EQ(dome_effective_aperture(m), 0.2);
	m.radius = 2;
	m.shutter_width = 0.1;
	EXPECT_DOUBLE_EQ(dome_half_slit_width(m), 0.08);                 // at least 0.04 R
}

// At the pole the polar axis is vertical: the tube sits west of the pivot
// looking north, east of it on the other side of the pier.
TEST(DomeGeometry, OpticalAxisOriginFollowsTheSideOfPier) {
	dome_model m;
	m.latitude = 90;
	m.telescope_azimuth = 0;
	m.telescope_altitude = 0;
	m.ota_offset = 0.3;
	m.offset_ns = 0.2;
	struct { int side; double x; } cases[] = { { 0, -0.3 }, { 2, -0.3 }, { 1, 0.3 } };
	for (auto &c : cases) {
		m.side_of_pier = c.side;
		dome_vec o = dome_ota_origin(m);
		EXPECT_NEAR(o.x, c.x, 1e-12) << "side " << c.side;
		EXPECT_NEAR(o.y, 0.2, 1e-12);
		EXPECT_NEAR(o.z, 0, 1e-12);
	}
	m.ota_offset = 0;
	EXPECT_NEAR(dome_ota_origin(m).x, 0, 1e-12);
}

TEST(DomeGeometry, StatusOfTheCasesThatMatter) {
	dome_model m;
	m.radius = 2.5;
	m.shutter_width = 1;
	m.shutter = 1;
	m.telescope_altitude = 90;
	dome_vec hit;
	ASSERT_TRUE(dome_intersect(m, &hit));
	EXPECT_NEAR(hit.z, 2.5, 1e-12);
	bool ok = false;
	EXPECT_EQ(dome_status_text(m, &ok), "Slit aligned");
	EXPECT_TRUE(ok);

	m.telescope_altitude = 30;
	m.telescope_azimuth = 90;
	m.dome_azimuth = 270;
	EXPECT_EQ(dome_status_text(m, &ok), "Dome blocks the view, needs 90.0°");
	EXPECT_FALSE(ok);
	EXPECT_TRUE(dome_view_blocked(m));
	m.dome_azimuth = 90;
	EXPECT_EQ(dome_status_text(m, &ok), "Slit aligned");

	struct { int type; double shutter; const char *text; } closed[] = { { 0, 0, "Shutter closed" }, { 1, 0, "Dome closed" }, { 2, 0, "Dome closed" } };
	for (auto &c : closed) {
		m.type = c.type;
		m.shutter = c.shutter;
		EXPECT_EQ(dome_status_text(m, &ok), c.text) << c.type;
	}
	m.type = 2;
	m.shutter = 0.1;
	m.dome_azimuth = 0;
	EXPECT_EQ(dome_status_text(m, &ok), "Shells block the view");
	m.type = 1;
	EXPECT_EQ(dome_status_text(m, &ok), "Dome blocks the view, needs 90.0°");

	m.offset_ew = 3;
	EXPECT_EQ(dome_status_text(m, &ok), "Mount outside the dome");
	EXPECT_FALSE(dome_view_blocked(m));
	EXPECT_DOUBLE_EQ(dome_required_azimuth(m), 90);
	m.offset_ew = 0;
	m.radius = 0;
	EXPECT_FALSE(dome_intersect(m, &hit));
}

TEST(DomeGeometry, OpeningTestOfEachType) {
	dome_model m;
	m.radius = 2;
	m.shutter_width = 1;
	m.dome_azimuth = 0;   // the axis points north: f = y, g = x
	struct { int type; double shutter, x, y; bool in; } cases[] = {
		// shells: lateral distance within R x position, anywhere along the axis
		{ 2, 0.5, 1.0, 1.9, true }, { 2, 0.5, -1.0, -1.9, true }, { 2, 0.5, 1.01, 0, false },
		// wide opening: from the left of the axis, growing to the right
		{ 1, 1.0, 1, 1, true }, { 1, 1.0, -1, 0.01, true }, { 1, 0.5, -1, 1, true }, { 1, 0.5, 1, 1, false }, { 1, 1.0, 0, -1, false },
		// slit: within the half slit width, rounded behind the zenith
		{ 0, 1.0, 0.49, 1.5, true }, { 0, 1.0, 0.51, 1.5, false }, { 0, 0.5, 0.3, 1, false }, { 0, 1.0, 0.3, -0.3, true },
		{ 0, 1.0, 0.4, -0.4, false }, { 0, 0, 0, 1, false },
	};
	for (auto &c : cases) {
		m.type = c.type;
		m.shutter = c.shutter;
		EXPECT_EQ(dome_in_opening(m, { c.x, c.y, 0 }), c.in) << "type " << c.type << " at " << c.x << ", " << c.y << " open " << c.shutter;
	}
	// Turning the dome turns the axis: east-pointing slit.
	m.type = 0;
	m.shutter = 1;
	m.dome_azimuth = 90;
	EXPECT_TRUE(dome_in_opening(m, { 1.5, 0.2, 0 }));
	EXPECT_FALSE(dome_in_opening(m, { 0.2, 1.5, 0 }));
}

TEST(DomeGeometry, SquareAreaAndScale) {
	struct { double w, h; int alignment; double x, y, side; } squares[] = {
		{ 300, 220, 36, 40, 0, 220 }, { 300, 220, 132, 40, 0, 220 }, { 300, 220, 1, 0, 0, 220 }, { 300, 220, 2, 80, 0, 220 },
		{ 220, 300, 36, 0, 0, 220 }, { 220, 300, 132, 0, 40, 220 }, { 220, 300, 0x40, 0, 80, 220 },
	};
	for (auto &c : squares) {
		square_area a = aligned_square(c.w, c.h, c.alignment);
		EXPECT_DOUBLE_EQ(a.x, c.x) << c.w << "x" << c.h << " " << c.alignment;
		EXPECT_DOUBLE_EQ(a.y, c.y);
		EXPECT_DOUBLE_EQ(a.side, c.side);
	}
	dome_model m;
	m.radius = 2.5;
	EXPECT_NEAR(dome_scale(m, 220, true), (108 - 21) / 2.5, 1e-9);
	EXPECT_NEAR(dome_scale(m, 220, false), 108 / hypot(2.5 + 0.05, 1.2), 1e-9);
	m.radius = 0;
	EXPECT_GE(dome_scale(m, 20, true), 0.1);
}

TEST(RotatorGeometry, PicksFitTheLimits) {
	const double c = 100;  // centre (100, 100)
	struct { double x, y; bool reversed; double minimum, maximum, angle; } cases[] = {
		{ 50, 100, false, -170, 170, -90 },   // left of the centre: raw 270
		{ 50, 100, false, -180, 180, 270 },   // a range of 360 takes the angle as it is
		{ 150, 100, false, 0, 360, 90 },
		{ 100, 50, false, 0, 360, 0 },
		{ 100, 150, false, 0, 360, 180 },
		{ 150, 100, true, 0, 360, 270 },      // reversed: right of the centre
		{ 100 - 50 * sin(30 * M_PI / 180), 100 - 50 * cos(30 * M_PI / 180), false, 0, 300, 300 },  // raw 330
		{ 100 + 50 * sin(10 * M_PI / 180), 100 - 50 * cos(10 * M_PI / 180), false, 30, 300, 30 },  // raw 10
		{ 100 + 50 * sin(10 * M_PI / 180), 100 - 50 * cos(10 * M_PI / 180), false, -10, 390, 10 },
		{ 100 + 50 * sin(10 * M_PI / 180), 100 - 50 * cos(10 * M_PI / 180), false, 200, 380, 370 },
	};
	for (auto &k : cases)
		EXPECT_NEAR(rotator_pick(c, c, k.x, k.y, k.reversed, k.minimum, k.maximum), k.angle, 1e-9) << k.x << ", " << k.y << " [" << k.minimum << ", " << k.maximum << "]";
	EXPECT_DOUBLE_EQ(rotator_dial_radius(140), 70 - 0.065 * 140);
	EXPECT_DOUBLE_EQ(rotator_dial_radius(20), 4);
}
