// The telescope tab's texts without a screen: state thresholds, the transit
// tooltip, the azimuth within one turn, side of pier, the three mount
// switches, slew rates, GPS status, reading typed coordinates and the
// meridian-flip summary.
#include <math.h>

#include <gtest/gtest.h>

#include "mount_texts.h"
#include "property_records.h"

namespace {

record number_property(const char *name, indigo_property_state state, const std::vector<record_item> &items) {
	return make_record("Mount Agent", name, INDIGO_NUMBER_VECTOR, state, items);
}

record switch_property(const char *name, indigo_property_state state, const std::vector<record_item> &items) {
	return make_record("Mount Agent", name, INDIGO_SWITCH_VECTOR, state, items);
}

}

// Altitude bands as the cases fix them: below 10 is alert, 10 up to just under 30 is busy, and 30
// or more is good. A property without the items is alert whatever the altitude, so the case with
// 60 and no items gives alert.
TEST(MountTexts, AltitudeAndTransitStatesAtTheirThresholds) {
	struct { bool items; double altitude; int state; } altitudes[] = {
		{ true, 9.999, INDIGO_ALERT_STATE }, { true, 10, INDIGO_BUSY_STATE }, { true, 29.999, INDIGO_BUSY_STATE },
		{ true, 30, MOUNT_STATE_GOOD }, { true, -45, INDIGO_ALERT_STATE }, { false, 60, INDIGO_ALERT_STATE },
	};
	for (auto &c : altitudes)
		EXPECT_EQ(altitude_widget_state(c.items, c.altitude), c.state) << c.altitude << " items " << c.items;
	// The times are given in minutes and divided by 60 below, since transit_widget_state takes
	// hours. Under 5 minutes is alert, including 0. From 5 up to just under 20 is busy. From 20 on
	// is ok, and so is a negative time, which means the transit has passed.
	struct { double minutes; int state; } transits[] = {
		{ 4, INDIGO_ALERT_STATE }, { 0, INDIGO_ALERT_STATE }, { 19, INDIGO_BUSY_STATE }, { 5, INDIGO_BUSY_STATE },
		{ 20, INDIGO_OK_STATE }, { 300, INDIGO_OK_STATE }, { -1, INDIGO_OK_STATE },
	};
	for (auto &c : transits)
		EXPECT_EQ(transit_widget_state(c.minutes / 60), c.state) << c.minutes << " minutes";
}

// A parked mount at the pole reports an azimuth a hair below 360° (or below 0°).
TEST(MountTexts, AzimuthIsShownWithinOneTurn) {
	// The azimuth is wrapped into one turn and rounded to a tenth of an arcsecond, and a value
	// that rounds up to 360 shows as 0. For example, 359.99998° is 0.072" short of a full turn and
	// shows 59.9". -90 wraps to 270, and 720.25 keeps only its 0.25°, which is 15'.
	struct { double degrees; const char *text; } cases[] = {
		{ 359.99999999, "0° 00' 00.0\"" }, { 360, "0° 00' 00.0\"" }, { -1e-9, "0° 00' 00.0\"" }, { -0.0, "0° 00' 00.0\"" },
		{ 359.99998, "359° 59' 59.9\"" }, { 180.5, "180° 30' 00.0\"" }, { -90, "270° 00' 00.0\"" }, { 720.25, "0° 15' 00.0\"" },
	};
	for (auto &c : cases)
		EXPECT_EQ(mount_azimuth_text(c.degrees), c.text) << c.degrees;
}

TEST(MountTexts, DisplayCoordinatesGiveTransitTooltipAndDerotation) {
	// RISE and SET both 0 means never rises, and 0 with 24 means circumpolar. Any other pair is
	// shown as hours, with a single-digit hour padded by a space, so 5.5 becomes " 5:30:00". Each
	// tail is compared to the byte, spaces included.
	struct { double rise, set; const char *tail; } cases[] = {
		{ 0, 0, "Rise: never rises <br>Transit: 23:30:00<br>Set: never rises" },
		{ 0, 24, "Rise: circumpolar<br>Transit: 23:30:00<br>Set: circumpolar" },
		{ 5.5, 17.25, "Rise:  5:30:00<br>Transit: 23:30:00<br>Set: 17:15:00" },
	};
	for (auto &c : cases) {
		// TIME_TO_TRANSIT 0.25 h is 15 minutes, shown as "0:15:00" and busy because it lies
		// between 5 and 20 minutes. The parallactic angle -12.5° keeps its sign as -12° 30'. The
		// derotation rate is rounded to three decimals, so 1.23456 shows as 1.235.
		record p = number_property("AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", INDIGO_OK_STATE,
			{ { "TIME_TO_TRANSIT", 0.25 }, { "TRANSIT", 23.5 }, { "RISE", c.rise }, { "SET", c.set }, { "PARALLACTIC_ANGLE", -12.5 }, { "DEROTATION_RATE", 1.23456 } });
		display_coordinates_view view = display_coordinates(p.get());
		EXPECT_EQ(view.tooltip, std::string("<p><b>Rise / Transit / Set</b> (UTC)</p>") + c.tail) << c.rise << " " << c.set;
		EXPECT_EQ(view.transit_text, "0:15:00");
		EXPECT_EQ(view.transit_state, INDIGO_BUSY_STATE);
		EXPECT_EQ(view.parallactic_text, "-12° 30' 00.0\"");
		EXPECT_EQ(view.derotation_text, "1.235 \"/s");
	}
	// A passed transit is plain; a property without those items shows nothing new.
	record passed = number_property("AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", INDIGO_OK_STATE, { { "TIME_TO_TRANSIT", -2.0 / 60 } });
	display_coordinates_view view = display_coordinates(passed.get());
	EXPECT_EQ(view.transit_text, "-0:02:00");
	EXPECT_EQ(view.transit_state, INDIGO_OK_STATE);
	EXPECT_FALSE(view.has_parallactic);
	EXPECT_FALSE(view.has_derotation);
}

TEST(MountTexts, SideOfPierAndTheMountSwitches) {
	// The side codes are 1 for east, 2 for west and 0 for unknown. Only unknown, where neither
	// switch is on, turns the state to alert.
	struct { double east, west; int side, state; const char *text; } piers[] = {
		{ 1, 0, 1, INDIGO_OK_STATE, "Side of pier: East" },
		{ 0, 1, 2, INDIGO_OK_STATE, "Side of pier: West" },
		{ 0, 0, 0, INDIGO_ALERT_STATE, "Side of pier: Unknown" },
	};
	for (auto &c : piers) {
		record p = switch_property("MOUNT_SIDE_OF_PIER", INDIGO_OK_STATE, { { "EAST", c.east }, { "WEST", c.west } });
		side_of_pier_view view = side_of_pier(p.get());
		EXPECT_EQ(view.side, c.side) << c.text;
		EXPECT_EQ(view.state, c.state) << c.text;
		EXPECT_STREQ(view.text, c.text);
	}
	// check_state uses 0 for unchecked, 1 for partly checked and 2 for checked. A busy property
	// always gives 1, even when the item is off, as going home shows. Busy tracking gives a null
	// text, which the window reads as keeping the text it already shows.
	struct { mount_switch_kind kind; const char *item; indigo_property_state state; double on; int check; const char *text; } switches[] = {
		{ MOUNT_SWITCH_PARK, "PARKED", INDIGO_BUSY_STATE, 1, 1, "Parking..." },
		{ MOUNT_SWITCH_PARK, "PARKED", INDIGO_OK_STATE, 1, 2, "Parked" },
		{ MOUNT_SWITCH_PARK, "PARKED", INDIGO_ALERT_STATE, 0, 0, "Unparked" },
		{ MOUNT_SWITCH_HOME, "HOME", INDIGO_BUSY_STATE, 0, 1, "Going home..." },
		{ MOUNT_SWITCH_HOME, "HOME", INDIGO_OK_STATE, 1, 2, "At home" },
		{ MOUNT_SWITCH_HOME, "HOME", INDIGO_OK_STATE, 0, 0, "Go home" },
		{ MOUNT_SWITCH_TRACKING, "ON", INDIGO_BUSY_STATE, 1, 1, nullptr },
		{ MOUNT_SWITCH_TRACKING, "ON", INDIGO_OK_STATE, 1, 2, "Tracking" },
		{ MOUNT_SWITCH_TRACKING, "ON", INDIGO_OK_STATE, 0, 0, "Not Tracking" },
	};
	for (auto &c : switches) {
		record p = switch_property("SWITCH", c.state, { { c.item, c.on } });
		mount_switch_view view = mount_switch(c.kind, p.get());
		EXPECT_EQ(view.check_state, c.check) << c.item << " state " << c.state;
		if (c.text)
			EXPECT_STREQ(view.text, c.text);
		else
			EXPECT_EQ(view.text, nullptr) << "a busy tracking keeps its text";
	}
	// A repeated item: the last one counts.
	record twice = switch_property("MOUNT_PARK", INDIGO_OK_STATE, { { "PARKED", 1 }, { "PARKED", 0 } });
	EXPECT_STREQ(mount_switch(MOUNT_SWITCH_PARK, twice.get()).text, "Unparked");
}

TEST(MountTexts, SlewRateAndGpsStatus) {
	// The index counts GUIDE, CENTERING, FIND and MAX from 0, so FIND on gives 2.
	record rates = switch_property("MOUNT_SLEW_RATE", INDIGO_OK_STATE, { { "GUIDE", 0 }, { "CENTERING", 0 }, { "FIND", 1 }, { "MAX", 0 } });
	EXPECT_EQ(slew_rate_index(rates.get()), 2);
	// A switch that is on under any name other than those four is not a slew rate, and the result
	// is -1.
	record none = switch_property("MOUNT_SLEW_RATE", INDIGO_OK_STATE, { { "GUIDE", 0 }, { "OTHER", 1 } });
	EXPECT_EQ(slew_rate_index(none.get()), -1);

	// Every light here is idle (0), so no item is returned and the out-state keeps its sentinel -1
	// untouched.
	record idle = make_record("Mount Agent", "GPS_STATUS", INDIGO_LIGHT_VECTOR, INDIGO_OK_STATE, { { "NO_FIX", 0, "No fix" }, { "2D_FIX", 0, "2D fix" } });
	int state = -1;
	EXPECT_EQ(gps_status_item(idle.get(), &state), nullptr);
	EXPECT_EQ(state, -1);
	// The first light that is not idle wins. 2D_FIX, which is ok, comes before the busy 3D_FIX,
	// and its ok state is reported as MOUNT_STATE_GOOD.
	record fix = make_record("Mount Agent", "GPS_STATUS", INDIGO_LIGHT_VECTOR, INDIGO_OK_STATE,
		{ { "NO_FIX", 0, "No fix" }, { "2D_FIX", INDIGO_OK_STATE, "2D fix" }, { "3D_FIX", INDIGO_BUSY_STATE, "3D fix" } });
	const indigo_item *item = gps_status_item(fix.get(), &state);
	ASSERT_NE(item, nullptr);
	EXPECT_STREQ(item->label, "2D fix");
	EXPECT_EQ(state, MOUNT_STATE_GOOD);
	// An alert light is reported as alert, not mapped to any other state.
	record alert = make_record("Mount Agent", "GPS_STATUS", INDIGO_LIGHT_VECTOR, INDIGO_OK_STATE, { { "NO_FIX", INDIGO_ALERT_STATE, "No fix" } });
	ASSERT_NE(gps_status_item(alert.get(), &state), nullptr);
	EXPECT_EQ(state, INDIGO_ALERT_STATE);
}

// Empty or unreadable text is never a coordinate: a goto to 0/0 is refused.
TEST(MountTexts, TypedCoordinatesAreReadOrRefused) {
	// RA accepts colon or whitespace separators, surrounding blanks and plain decimals. It refuses
	// empty or blank text, letters, trailing junk, anything past 24 h and negative hours. Dec goes
	// up to ±90, with 90 itself accepted. Latitude refuses "nan". Longitude takes 350 but refuses
	// -181.
	struct { coordinate_kind kind; const char *text; bool ok; double value; } cases[] = {
		{ COORDINATE_RA, "5:35:17", true, 5 + 35 / 60.0 + 17 / 3600.0 },
		{ COORDINATE_RA, "  5 35 17\t", true, 5 + 35 / 60.0 + 17 / 3600.0 },
		{ COORDINATE_RA, "5.5", true, 5.5 },
		{ COORDINATE_RA, "", false, 0 },
		{ COORDINATE_RA, "   ", false, 0 },
		{ COORDINATE_RA, "M42", false, 0 },
		{ COORDINATE_RA, "5:35:17x", false, 0 },
		{ COORDINATE_RA, "24:00:01", false, 0 },
		{ COORDINATE_RA, "-1", false, 0 },
		{ COORDINATE_DEC, "-5:23:28", true, -(5 + 23 / 60.0 + 28 / 3600.0) },
		{ COORDINATE_DEC, "-0:30", true, -0.5 },
		{ COORDINATE_DEC, "90", true, 90 },
		{ COORDINATE_DEC, "90:00:01", false, 0 },
		{ COORDINATE_LATITUDE, "-33:52:04", true, -(33 + 52 / 60.0 + 4 / 3600.0) },
		{ COORDINATE_LATITUDE, "nan", false, 0 },
		{ COORDINATE_LONGITUDE, "-151:12:30", true, -(151 + 12 / 60.0 + 30 / 3600.0) },
		{ COORDINATE_LONGITUDE, "350", true, 350 },
		{ COORDINATE_LONGITUDE, "-181", false, 0 },
	};
	for (auto &c : cases) {
		// The 1234 sentinel shows that a refused read leaves the output alone, so a caller never
		// goes to a zeroed coordinate.
		double value = 1234;
		EXPECT_EQ(read_coordinate(c.kind, c.text, &value), c.ok) << "'" << c.text << "'";
		if (c.ok)
			EXPECT_NEAR(value, c.value, 1e-9) << c.text;
		else
			EXPECT_EQ(value, 1234) << "untouched for '" << c.text << "'";
	}
}

TEST(MountTexts, MeridianFlipSummary) {
	// PAUSE_AFTER_TRANSIT set to 1 among the features switches the flip on; a value of 0 switches
	// it off.
	record on = make_record("Imager Agent", "AGENT_PROCESS_FEATURES", INDIGO_SWITCH_VECTOR, INDIGO_OK_STATE, { { "ENABLE_DITHERING", 1 }, { "PAUSE_AFTER_TRANSIT", 1 } });
	record off = make_record("Imager Agent", "AGENT_PROCESS_FEATURES", INDIGO_SWITCH_VECTOR, INDIGO_OK_STATE, { { "PAUSE_AFTER_TRANSIT", 0 } });
	// This batch holds two PAUSE_AFTER_TRANSIT items, and the expected text comes from the first
	// one. Its -0.25 h reads as 15 minutes before the transit.
	record before = make_record("Imager Agent", "AGENT_IMAGER_BATCH", INDIGO_NUMBER_VECTOR, INDIGO_OK_STATE, { { "EXPOSURE", 60 }, { "PAUSE_AFTER_TRANSIT", -0.25 }, { "PAUSE_AFTER_TRANSIT", 3 } });
	record after = make_record("Imager Agent", "AGENT_IMAGER_BATCH", INDIGO_NUMBER_VECTOR, INDIGO_OK_STATE, { { "PAUSE_AFTER_TRANSIT", 1.5 } });
	record plain = make_record("Imager Agent", "AGENT_IMAGER_BATCH", INDIGO_NUMBER_VECTOR, INDIGO_OK_STATE, { { "EXPOSURE", 60 } });
	// The flipper record has no items, and the cases show that only whether it is present matters.
	record flipper = make_record("Scripting Agent", "FLIPPER_STATE", INDIGO_SWITCH_VECTOR, INDIGO_OK_STATE, {});
	// A negative pause reads as before the transit and any other value as after it. A batch
	// without the item, or no batch at all, gives 00:00:00 after. Missing features, features with
	// the pause off, or a missing flipper all give OFF.
	struct { const indigo_property *features, *batch, *flipper; const char *text; } cases[] = {
		{ on.get(), before.get(), flipper.get(), "Meridian flip: <b>ON</b>, pause <b>00:15:00</b> before transit" },
		{ on.get(), after.get(), flipper.get(), "Meridian flip: <b>ON</b>, pause <b>01:30:00</b> after transit" },
		{ on.get(), plain.get(), flipper.get(), "Meridian flip: <b>ON</b>, pause <b>00:00:00</b> after transit" },
		{ on.get(), nullptr, flipper.get(), "Meridian flip: <b>ON</b>, pause <b>00:00:00</b> after transit" },
		{ on.get(), before.get(), nullptr, "Meridian flip: <b>OFF</b>" },
		{ off.get(), before.get(), flipper.get(), "Meridian flip: <b>OFF</b>" },
		{ nullptr, before.get(), flipper.get(), "Meridian flip: <b>OFF</b>" },
	};
	int n = 0;
	for (auto &c : cases)
		EXPECT_EQ(meridian_flip_text(c.features, c.batch, c.flipper), c.text) << "case " << n++;
}
