// The telescope tab in the window: its widgets at start, the mount, site,
// time and GPS updaters on recorded sequences and their reset, and against
// the observatory what each control sends, in order, with the mount ending
// at its target and an agent change clearing and refilling the widgets.
#include "window_test.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include "device_write_queue.h"
#include "indigo_base.h"
#include "indigo_test_support.h"
#include "log_text.h"
#include "mount_texts.h"
#include "property_cache.h"
#include "property_records.h"

namespace {

// Each record is kept in records so that the property the window got by pointer outlives the
// handler call. TearDown destroys the window first, then empties the property cache, and only then
// frees the records.
class TelescopeTest : public ImagerWindowTest {
protected:
	void TearDown() override {
		window.reset();
		property_cache::clear();
		records.clear();
		ImagerWindowTest::TearDown();
	}
	// A missing widget is reported as a test failure but still returned as null. Any caller that
	// dereferences the result therefore needs the widget to exist.
	template <class T> T *w(const char *name) {
		T *widget = window->findChild<T *>(name);
		EXPECT_NE(widget, nullptr) << name;
		return widget;
	}
	QLabel *label(const char *name) { return w<QLabel>(name); }
	QCheckBox *box(const char *name) { return w<QCheckBox>(name); }
	// The widget's style sheet is how these tests read its state colour, by comparing it with
	// state_sheet.
	QString style(const char *name) { return w<QWidget>(name)->styleSheet(); }
	// Both define and change pass a null second argument to the window's handlers and then keep
	// the record alive.
	void define(record r) {
		window->on_property_define(r.get(), nullptr);
		records.push_back(std::move(r));
	}
	void change(record r) {
		window->on_property_change(r.get(), nullptr);
		records.push_back(std::move(r));
	}
	std::vector<record> records;
};

// The state's style sheet is turned into a QString so that it compares directly with
// QWidget::styleSheet().
QString state_sheet(int state) {
	return QString::fromUtf8(widget_state_style_sheet(state));
}

// The device defaults to "Mount Agent". Passing another name, such as "Mount Agent @ other",
// stands for a second agent's property.
record mount(const char *name, indigo_property_type type, indigo_property_state state, const std::vector<record_item> &items, const char *device = "Mount Agent") {
	return make_record(device, name, type, state, items);
}

// These short type names keep the property tables below on one line each.
const indigo_property_type N = INDIGO_NUMBER_VECTOR, S = INDIGO_SWITCH_VECTOR, T = INDIGO_TEXT_VECTOR, L = INDIGO_LIGHT_VECTOR;

}

TEST_F(TelescopeTest, StartsEmptyWithItsControlsDisabled) {
	make_window();
	QTabWidget *pages = w<QTabWidget>("telescope_pages");
	ASSERT_NE(pages, nullptr);
	QStringList titles;
	for (int i = 0; i < pages->count(); i++)
		titles << pages->tabText(i);
	// The sub-pages in their order on the telescope tab.
	EXPECT_EQ(titles, (QStringList{ "Main", "Object", "Solver", "Rotator", "Dome", "Site", "GPS", "Polar align" }));
	// The telescope tab is the fifth tool tab (index 4), and its title carries an & mnemonic.
	EXPECT_EQ(window->tools_tabbar()->tabText(4), "&Telescope");
	// Before any agent is seen, every device and source list is empty.
	for (const char *combo : { "mount_agent_select", "mount_select", "mount_joystick_select", "site_source_select", "gps_select" })
		EXPECT_EQ(w<QComboBox>(combo)->count(), 0) << combo;
	// Each mount switch, rate box and site input stays disabled until its property is defined,
	// while the goto button is enabled from the start.
	for (const char *name : { "mount_guide_rate_cbox", "mount_center_rate_cbox", "mount_find_rate_cbox", "mount_max_rate_cbox",
		     "mount_track_cbox", "mount_home_cbox", "mount_park_cbox", "mount_sync_time_cbox", "site_latitude_input", "site_longitude_input" })
		EXPECT_FALSE(w<QWidget>(name)->isEnabled()) << name;
	EXPECT_TRUE(w<QPushButton>("mount_goto_button")->isEnabled());
	EXPECT_EQ(label("mount_az_label")->text(), "0° 00' 00.0\"");
	EXPECT_EQ(label("mount_lst_label")->text(), "00:00:00");
	EXPECT_EQ(label("mount_transit_label")->text(), "0:00:00");
	EXPECT_EQ(label("mount_side_of_pier_label")->text(), "Side of pier: Unknown");
	EXPECT_EQ(label("gps_status_label")->text(), "Unknown");
	EXPECT_EQ(w<QLineEdit>("mount_ra_input")->placeholderText(), "hh:mm:ss");

	// The target hook the object pages use fills both fields.
	window->set_mount_target(5.5881, -5.3911);
	EXPECT_EQ(window->mount_target_ra_text(), "5:35:17.2");
	EXPECT_EQ(window->mount_target_dec_text(), "-5:23:28.0");
}

// A recorded mount, site, time and GPS sequence, north and south, both sides
// of the pier, then the reset of the whole agent.
TEST_F(TelescopeTest, UpdatersShowARecordedSequenceAndTheResetClearsIt) {
	make_window();
	// The first definition from the agent selects it in the agent list and fills the empty inputs.
	// 5.5 h becomes "5:30:00.0", and -5.39° is 5° 23' 24" because 0.39 × 60 = 23.4'.
	define(mount("MOUNT_EQUATORIAL_COORDINATES", N, INDIGO_OK_STATE, { { "RA", 5.5 }, { "DEC", -5.39 } }));
	ASSERT_EQ(w<QComboBox>("mount_agent_select")->currentText(), "Mount Agent");
	QLineEdit *ra = w<QLineEdit>("mount_ra_input"), *dec = w<QLineEdit>("mount_dec_input");
	EXPECT_EQ(ra->text(), "5:30:00.0");
	EXPECT_EQ(dec->text(), "-5:23:24.0");
	// Later definitions and changes leave what the fields hold alone.
	ra->setText("6:00:00");
	dec->clear();
	define(mount("MOUNT_EQUATORIAL_COORDINATES", N, INDIGO_OK_STATE, { { "RA", 1 }, { "DEC", 2 } }));
	// A busy coordinate change turns sync off and colours the RA display busy, and the following
	// ok change turns sync back on.
	change(mount("MOUNT_EQUATORIAL_COORDINATES", N, INDIGO_BUSY_STATE, { { "RA", 1 }, { "DEC", 2 } }));
	EXPECT_EQ(ra->text(), "6:00:00");
	EXPECT_EQ(dec->text(), "");
	EXPECT_FALSE(w<QPushButton>("mount_sync_button")->isEnabled()) << "no sync while slewing";
	EXPECT_EQ(style("mount_ra_lcd"), state_sheet(INDIGO_BUSY_STATE));
	change(mount("MOUNT_EQUATORIAL_COORDINATES", N, INDIGO_OK_STATE, { { "RA", 1 }, { "DEC", 2 } }));
	EXPECT_TRUE(w<QPushButton>("mount_sync_button")->isEnabled());

	// Each altitude is coloured by the same bands as altitude_widget_state. -0.5 keeps its sign as
	// "-0° 30'". 359.99° is 36" short of a turn, which gives 59' 24", and 359.99999999 wraps to 0.
	struct { double alt, az; const char *alt_text, *az_text; int state; } horizontal[] = {
		{ 35, 180.5, "35° 00' 00.0\"", "180° 30' 00.0\"", MOUNT_STATE_GOOD },
		{ 10, 90, "10° 00' 00.0\"", "90° 00' 00.0\"", INDIGO_BUSY_STATE },
		{ -0.5, 359.99, "-0° 30' 00.0\"", "359° 59' 24.0\"", INDIGO_ALERT_STATE },
		{ 45, 359.99999999, "45° 00' 00.0\"", "0° 00' 00.0\"", MOUNT_STATE_GOOD },
	};
	for (auto &h : horizontal) {
		change(mount("MOUNT_HORIZONTAL_COORDINATES", N, INDIGO_OK_STATE, { { "ALT", h.alt }, { "AZ", h.az } }));
		EXPECT_EQ(label("mount_alt_label")->text(), h.alt_text);
		EXPECT_EQ(label("mount_az_label")->text(), h.az_text);
		EXPECT_EQ(style("mount_alt_label"), state_sheet(h.state)) << h.alt;
	}
	// The sidereal time is shown with a two-digit hour, unlike the transit label's single digit.
	change(mount("MOUNT_LST_TIME", N, INDIGO_OK_STATE, { { "TIME", 5.5 } }));
	EXPECT_EQ(label("mount_lst_label")->text(), "05:30:00");
	// Four minutes to transit falls in the alert band. RISE 0 with SET 24 is circumpolar in the
	// tooltip.
	change(mount("AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", N, INDIGO_OK_STATE, { { "TIME_TO_TRANSIT", 4.0 / 60 }, { "TRANSIT", 23.5 }, { "RISE", 0 }, { "SET", 24 } }));
	EXPECT_EQ(label("mount_transit_label")->text(), "0:04:00");
	EXPECT_EQ(style("mount_transit_label"), state_sheet(INDIGO_ALERT_STATE));
	EXPECT_TRUE(label("mount_transit_label")->toolTip().endsWith("Rise: circumpolar<br>Transit: 23:30:00<br>Set: circumpolar"));

	change(mount("MOUNT_SIDE_OF_PIER", S, INDIGO_OK_STATE, { { "EAST", 1 }, { "WEST", 0 } }));
	EXPECT_EQ(label("mount_side_of_pier_label")->text(), "Side of pier: East");
	change(mount("MOUNT_SIDE_OF_PIER", S, INDIGO_OK_STATE, { { "EAST", 0 }, { "WEST", 1 } }));
	EXPECT_EQ(label("mount_side_of_pier_label")->text(), "Side of pier: West");
	// With neither side switch on, the label reads unknown and turns alert.
	change(mount("MOUNT_SIDE_OF_PIER", S, INDIGO_OK_STATE, { { "EAST", 0 }, { "WEST", 0 } }));
	EXPECT_EQ(label("mount_side_of_pier_label")->text(), "Side of pier: Unknown");
	EXPECT_EQ(style("mount_side_of_pier_label"), state_sheet(INDIGO_ALERT_STATE));

	// A park definition in the busy state enables the box, shows it partly checked and shows the
	// parking text.
	define(mount("MOUNT_PARK", S, INDIGO_BUSY_STATE, { { "PARKED", 1 }, { "UNPARKED", 0 } }));
	EXPECT_TRUE(box("mount_park_cbox")->isEnabled());
	EXPECT_EQ(box("mount_park_cbox")->checkState(), Qt::PartiallyChecked);
	EXPECT_EQ(box("mount_park_cbox")->text(), "Parking...");
	change(mount("MOUNT_PARK", S, INDIGO_OK_STATE, { { "PARKED", 1 }, { "UNPARKED", 0 } }));
	EXPECT_EQ(box("mount_park_cbox")->text(), "Parked");
	EXPECT_EQ(box("mount_park_cbox")->checkState(), Qt::Checked);
	define(mount("MOUNT_TRACKING", S, INDIGO_OK_STATE, { { "ON", 0 }, { "OFF", 1 } }));
	EXPECT_EQ(box("mount_track_cbox")->text(), "Not Tracking");
	// While tracking is busy, the box is partly checked but keeps its earlier "Not Tracking" text.
	change(mount("MOUNT_TRACKING", S, INDIGO_BUSY_STATE, { { "ON", 1 }, { "OFF", 0 } }));
	EXPECT_EQ(box("mount_track_cbox")->text(), "Not Tracking") << "busy keeps the text";
	EXPECT_EQ(box("mount_track_cbox")->checkState(), Qt::PartiallyChecked);
	define(mount("MOUNT_HOME", S, INDIGO_OK_STATE, { { "HOME", 1 } }));
	EXPECT_EQ(box("mount_home_cbox")->text(), "At home");
	// The change moves the check from CENTERING to MAX and clears the old box. The rate boxes
	// become enabled once the property exists.
	define(mount("MOUNT_SLEW_RATE", S, INDIGO_OK_STATE, { { "GUIDE", 0 }, { "CENTERING", 1 }, { "FIND", 0 }, { "MAX", 0 } }));
	change(mount("MOUNT_SLEW_RATE", S, INDIGO_OK_STATE, { { "GUIDE", 0 }, { "CENTERING", 0 }, { "FIND", 0 }, { "MAX", 1 } }));
	EXPECT_FALSE(box("mount_center_rate_cbox")->isChecked());
	EXPECT_TRUE(box("mount_max_rate_cbox")->isChecked());
	EXPECT_TRUE(box("mount_guide_rate_cbox")->isEnabled());
	// With the MOUNT item on in AGENT_SET_HOST_TIME, the time-sync box is enabled and checked.
	define(mount("AGENT_SET_HOST_TIME", S, INDIGO_OK_STATE, { { "MOUNT", 1 }, { "DOME", 0 } }));
	EXPECT_TRUE(box("mount_sync_time_cbox")->isEnabled());
	EXPECT_TRUE(box("mount_sync_time_cbox")->isChecked());

	// Site and time, south then north; the inputs are the user's only with the host as source.
	define(mount("AGENT_SITE_DATA_SOURCE", S, INDIGO_OK_STATE, { { "HOST", 1, "Host" }, { "MOUNT", 0, "Mount" } }));
	EXPECT_EQ(w<QComboBox>("site_source_select")->currentText(), "Host");
	EXPECT_TRUE(w<QLineEdit>("site_latitude_input")->isEnabled());
	// Labels use degree notation and inputs use colon notation, both to a tenth of an arcsecond.
	// -33.8678° is 33° 52' 04.08", shown as 04.1.
	struct { double latitude, longitude; const char *lat_text, *lon_text, *lat_input, *lon_input; } sites[] = {
		{ -33.8678, 151.2073, "-33° 52' 04.1\"", "151° 12' 26.3\"", "-33:52:04.1", "151:12:26.3" },
		{ 50.0755, -14.4378, "50° 04' 31.8\"", "-14° 26' 16.1\"", "50:04:31.8", "-14:26:16.1" },
	};
	for (auto &s : sites) {
		change(mount("GEOGRAPHIC_COORDINATES", N, INDIGO_OK_STATE, { { "LATITUDE", s.latitude }, { "LONGITUDE", s.longitude }, { "ELEVATION", 200 } }));
		EXPECT_EQ(label("site_latitude_label")->text(), s.lat_text);
		EXPECT_EQ(label("site_longitude_label")->text(), s.lon_text);
		EXPECT_EQ(w<QLineEdit>("site_latitude_input")->text(), s.lat_input);
		EXPECT_EQ(w<QLineEdit>("site_longitude_input")->text(), s.lon_input);
	}
	// Once the mount is the source, the site inputs are disabled.
	change(mount("AGENT_SITE_DATA_SOURCE", S, INDIGO_OK_STATE, { { "HOST", 0, "Host" }, { "MOUNT", 1, "Mount" } }));
	EXPECT_FALSE(w<QLineEdit>("site_latitude_input")->isEnabled());
	// The UTC time text is shown exactly as the property gives it.
	change(mount("MOUNT_UTC_TIME", T, INDIGO_OK_STATE, { { "TIME", 0, "2026-12-14T02:00:00" }, { "OFFSET", 0, "1" } }));
	EXPECT_EQ(label("site_utc_time_label")->text(), "2026-12-14T02:00:00");

	// GPS: position, time and the first status light that is not idle.
	change(mount("GPS_GEOGRAPHIC_COORDINATES", N, INDIGO_BUSY_STATE, { { "LATITUDE", -0.5 }, { "LONGITUDE", 14.25 }, { "ELEVATION", 1234.5678 } }));
	EXPECT_EQ(label("gps_latitude_label")->text(), "-0° 30' 00.0\"");
	EXPECT_EQ(label("gps_longitude_label")->text(), "14° 15' 00.0\"");
	EXPECT_EQ(label("gps_elevation_label")->text(), "1234.57");
	EXPECT_EQ(style("gps_elevation_label"), state_sheet(INDIGO_BUSY_STATE));
	change(mount("GPS_UTC_TIME", T, INDIGO_OK_STATE, { { "TIME", 0, "2026-12-14T02:00:01" } }));
	EXPECT_EQ(label("gps_utc_time_label")->text(), "2026-12-14T02:00:01");
	// A light that is ok shows its label in the good colour.
	change(mount("GPS_STATUS", L, INDIGO_OK_STATE, { { "NO_FIX", 0, "No fix" }, { "3D_FIX", INDIGO_OK_STATE, "3D fix" } }));
	EXPECT_EQ(label("gps_status_label")->text(), "3D fix");
	EXPECT_EQ(style("gps_status_label"), state_sheet(MOUNT_STATE_GOOD));
	// When every light is idle, the status label keeps the last text it showed.
	change(mount("GPS_STATUS", L, INDIGO_OK_STATE, { { "NO_FIX", 0, "No fix" }, { "3D_FIX", 0, "3D fix" } }));
	EXPECT_EQ(label("gps_status_label")->text(), "3D fix") << "all idle changes nothing";

	// Another agent's properties change nothing here.
	define(mount("MOUNT_PARK", S, INDIGO_OK_STATE, { { "PARKED", 0 }, { "UNPARKED", 1 } }, "Mount Agent @ other"));
	EXPECT_EQ(box("mount_park_cbox")->text(), "Parked");

	// The reset returns the mount widgets to their starting text and disables and unchecks their
	// boxes. The GPS latitude falls back to "0:00:00.0", which is not the degree notation it used
	// while live.
	window->reset_agent_widgets("Mount Agent");
	EXPECT_EQ(ra->text(), "");
	EXPECT_EQ(box("mount_park_cbox")->text(), "Park");
	EXPECT_FALSE(box("mount_park_cbox")->isEnabled());
	EXPECT_FALSE(box("mount_park_cbox")->isChecked());
	EXPECT_FALSE(box("mount_max_rate_cbox")->isEnabled());
	EXPECT_FALSE(box("mount_max_rate_cbox")->isChecked());
	EXPECT_FALSE(box("mount_sync_time_cbox")->isEnabled());
	EXPECT_EQ(label("mount_side_of_pier_label")->text(), "Side of pier: Unknown");
	EXPECT_EQ(label("mount_az_label")->text(), "0° 00' 00.0\"");
	EXPECT_EQ(label("mount_transit_label")->toolTip(), "");
	EXPECT_EQ(label("gps_status_label")->text(), "Unknown");
	EXPECT_EQ(label("gps_latitude_label")->text(), "0:00:00.0");
	EXPECT_EQ(label("site_utc_time_label")->text(), "");
	EXPECT_EQ(w<QLineEdit>("site_latitude_input")->text(), "");
	EXPECT_EQ(w<QComboBox>("site_source_select")->count(), 2) << "no reset clears the site source: the next agent's definition fills it";
}

namespace {

// The changes one property of the mount agent received, in order.
std::vector<std::string> received(fake_server &server, const char *property, size_t from = 0) {
	std::vector<std::string> out;
	std::vector<std::string> all = server.events();
	std::string name = std::string("\"name\": \"") + property + "\"";
	for (size_t i = from; i < all.size(); i++)
		if (all[i].find("\"received\"") != std::string::npos && all[i].find(name) != std::string::npos && all[i].find("\"Mount Agent\"") != std::string::npos)
			out.push_back(all[i]);
	return out;
}

// Every queued write has reached the server once a marker after it has.
void flush(fake_server &server, const char *mark) {
	wait_device_writes();
	std::string value = mark;
	// The marker goes through the same device write queue as the writes under test. Each flush
	// uses its own value, so a marker left by an earlier flush cannot satisfy this wait.
	queue_device_write("Mount Agent", [value] { indigo_change_text_property_1_raw(nullptr, "Mount Agent", "FLUSH_MARK", "M", value.c_str()); });
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"FLUSH_MARK\"", value }, 60000).empty());
}

// A missing property or item gives NaN, which fails every fabs tolerance, so a wait on it keeps
// waiting. The state is written only when the item is found.
double cached_number(const char *device, const char *property, const char *item, indigo_property_state *state = nullptr) {
	const indigo_property *p = property_cache::get(device, property);
	for (int i = 0; p && i < p->count; i++) {
		if (strcmp(p->items[i].name, item) == 0) {
			if (state)
				*state = p->state;
			return p->items[i].number.value;
		}
	}
	return NAN;
}

}

TEST_F(TelescopeTest, ControlsSendTheirChangesInOrderAndTheMountEndsAtTheTarget) {
	fake_server server({ "--agents", "--time-factor", "10" });
	ASSERT_GT(server.port(), 0);
	make_window();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	// Park and time sync becoming enabled, and the site source list reaching three entries, show
	// that the agent's definitions have arrived.
	ASSERT_TRUE(run_events_until([&] { return box("mount_park_cbox")->isEnabled() && box("mount_sync_time_cbox")->isEnabled() && w<QComboBox>("site_source_select")->count() == 3; }));
	QLineEdit *ra = w<QLineEdit>("mount_ra_input"), *dec = w<QLineEdit>("mount_dec_input");

	// Empty and unreadable targets are refused: nothing goes out.
	struct { const char *ra, *dec; } bad[] = { { "", "" }, { "5:35:17", "" }, { "M42", "-5" }, { "25:00:00", "0" } };
	for (auto &b : bad) {
		ra->setText(b.ra);
		dec->setText(b.dec);
		w<QPushButton>("mount_goto_button")->click();
		w<QPushButton>("mount_sync_button")->click();
	}
	// Flushing first means an empty result really means nothing was sent, not that it had not
	// arrived yet.
	flush(server, "refused");
	EXPECT_TRUE(received(server, "AGENT_MOUNT_EQUATORIAL_COORDINATES").empty());
	EXPECT_TRUE(received(server, "AGENT_START_PROCESS").empty());
	EXPECT_TRUE(window->message_log()->toPlainText().contains("Goto refused: 'M42' is no valid RA (0 to 24 h)"));

	// Goto: coordinates, then the slew; the mount ends at the target.
	ra->setText(" 6:00:00 ");
	dec->setText("+10:30:00");
	w<QPushButton>("mount_goto_button")->click();
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"AGENT_START_PROCESS\"", "SLEW" }, 60000).empty());
	std::vector<std::string> sent = received(server, "AGENT_MOUNT_EQUATORIAL_COORDINATES");
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_NE(sent[0].find("[[\"RA\", \"6\"], [\"DEC\", \"10.5\"]]"), std::string::npos) << sent[0];
	std::vector<std::string> all = server.events();
	// These hold the last receipt of each property, and the coordinates have to come before the
	// slew that uses them.
	size_t coordinates_at = 0, slew_at = 0;
	for (size_t i = 0; i < all.size(); i++) {
		if (all[i].find("\"AGENT_MOUNT_EQUATORIAL_COORDINATES\"") != std::string::npos && all[i].find("\"received\"") != std::string::npos)
			coordinates_at = i;
		if (all[i].find("\"AGENT_START_PROCESS\"") != std::string::npos && all[i].find("\"received\"") != std::string::npos)
			slew_at = i;
	}
	EXPECT_LT(coordinates_at, slew_at);
	// The goto is finished when the cached position is ok and within 1e-3 of 6 h and 10.5°.
	ASSERT_TRUE(run_events_until([] {
		indigo_property_state state = INDIGO_BUSY_STATE;
		double r = cached_number("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", "RA", &state);
		double d = cached_number("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", "DEC");
		return state == INDIGO_OK_STATE && fabs(r - 6) < 1e-3 && fabs(d - 10.5) < 1e-3;
	})) << cached_number("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", "RA") << " " << cached_number("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", "DEC");

	// Sync: coordinates, then SYNC (the button is off while the mount reports a slew).
	ra->setText("6:10:00");
	dec->setText("10:00:00");
	ASSERT_TRUE(run_events_until([&] { return w<QPushButton>("mount_sync_button")->isEnabled(); }));
	w<QPushButton>("mount_sync_button")->click();
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"AGENT_START_PROCESS\"", "SYNC" }, 60000).empty());
	sent = received(server, "AGENT_MOUNT_EQUATORIAL_COORDINATES");
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_NE(sent[1].find("[[\"RA\", \"6.1666"), std::string::npos) << sent[1];

	// Park, unpark, tracking, home, rates (a click never sends a rate off), abort.
	size_t from = server.event_count();
	box("mount_park_cbox")->click();
	ASSERT_TRUE(run_events_until([&] { return box("mount_park_cbox")->text() == "Parked"; }));
	// Parked on the pole: the azimuth a hair below 360° shows as 0°.
	EXPECT_TRUE(run_events_until([&] { return label("mount_alt_label")->text() == "45° 00' 00.0\"" && label("mount_az_label")->text() == "0° 00' 00.0\""; }))
		<< label("mount_alt_label")->text().toStdString() << " " << label("mount_az_label")->text().toStdString();
	box("mount_park_cbox")->click();
	ASSERT_TRUE(run_events_until([&] { return box("mount_park_cbox")->text() == "Unparked"; }));
	// Parking stopped the tracking.
	ASSERT_TRUE(run_events_until([&] { return box("mount_track_cbox")->text() == "Not Tracking"; }));
	box("mount_track_cbox")->click();
	ASSERT_TRUE(run_events_until([&] { return box("mount_track_cbox")->text() == "Tracking"; }));
	box("mount_track_cbox")->click();
	ASSERT_TRUE(run_events_until([&] { return box("mount_track_cbox")->text() == "Not Tracking"; }));
	box("mount_home_cbox")->click();
	// Both clicks on the guide rate send GUIDE On, since a rate box never sends a rate off.
	box("mount_guide_rate_cbox")->click();
	ASSERT_TRUE(run_events_until([&] { return box("mount_guide_rate_cbox")->isChecked(); }));
	box("mount_guide_rate_cbox")->click();
	w<QPushButton>("mount_abort_button")->click();
	flush(server, "switches");
	struct { const char *property; std::vector<std::string> items; } expected[] = {
		{ "MOUNT_PARK", { "[[\"PARKED\", \"On\"]]", "[[\"UNPARKED\", \"On\"]]" } },
		{ "MOUNT_TRACKING", { "[[\"ON\", \"On\"]]", "[[\"OFF\", \"On\"]]" } },
		{ "MOUNT_HOME", { "[[\"HOME\", \"On\"]]" } },
		{ "MOUNT_SLEW_RATE", { "[[\"GUIDE\", \"On\"]]", "[[\"GUIDE\", \"On\"]]" } },
		{ "AGENT_ABORT_PROCESS", { "[[\"ABORT\", \"On\"]]" } },
	};
	for (auto &e : expected) {
		std::vector<std::string> got = received(server, e.property, from);
		ASSERT_EQ(got.size(), e.items.size()) << e.property;
		for (size_t i = 0; i < got.size(); i++)
			EXPECT_NE(got[i].find(e.items[i]), std::string::npos) << e.property << " " << got[i];
	}

	// Quick press and release pairs of every direction end with the motion off.
	for (int i = 0; i < 100; i++) {
		window->on_mount_move_north();
		window->on_mount_stop_north();
		window->on_mount_move_west();
		window->on_mount_stop_west();
	}
	flush(server, "directions");
	std::vector<std::string> dec_moves = received(server, "MOUNT_MOTION_DEC"), ra_moves = received(server, "MOUNT_MOTION_RA");
	ASSERT_EQ(dec_moves.size(), 200u);
	ASSERT_EQ(ra_moves.size(), 200u);
	for (size_t i = 0; i < 200; i++) {
		EXPECT_NE(dec_moves[i].find(i % 2 ? "[[\"NORTH\", \"Off\"]]" : "[[\"NORTH\", \"On\"]]"), std::string::npos) << i;
		EXPECT_NE(ra_moves[i].find(i % 2 ? "[[\"WEST\", \"Off\"]]" : "[[\"WEST\", \"On\"]]"), std::string::npos) << i;
	}

	// Device lists send item names, "NONE" for the no-device entry.
	QComboBox *gps = w<QComboBox>("gps_select"), *mounts = w<QComboBox>("mount_select");
	ASSERT_EQ(gps->currentText(), "No GPS");
	// Index 0 is the no-device entry, which goes out as NONE.
	window->on_mount_gps_selected(0);
	mounts->setCurrentIndex(mounts->findText("Mount Simulator"));
	window->on_mount_selected(mounts->currentIndex());
	// Site: longitude first; the source by item name; the host time.
	QLineEdit *latitude = w<QLineEdit>("site_latitude_input"), *longitude = w<QLineEdit>("site_longitude_input");
	latitude->setText("-33:52:04");
	longitude->setText("abc");
	window->on_mount_set_coordinates_to_agent();
	longitude->setText("151:12:30");
	window->on_mount_set_coordinates_to_agent();
	box("mount_sync_time_cbox")->click();
	QComboBox *sources = w<QComboBox>("site_source_select");
	sources->setCurrentIndex(sources->findText("Mount"));
	window->on_mount_coord_source_selected(sources->currentIndex());
	flush(server, "lists");
	struct { const char *property; const char *items; } lists[] = {
		{ "FILTER_GPS_LIST", "[[\"NONE\", \"On\"]]" },
		{ "FILTER_MOUNT_LIST", "[[\"Mount Simulator\", \"On\"]]" },
		{ "GEOGRAPHIC_COORDINATES", "[[\"LONGITUDE\", \"151.208333" },
		{ "AGENT_SET_HOST_TIME", "[[\"MOUNT\", \"On\"]]" },
		{ "AGENT_SITE_DATA_SOURCE", "[[\"MOUNT\", \"On\"]]" },
	};
	for (auto &l : lists) {
		std::vector<std::string> got = received(server, l.property);
		ASSERT_EQ(got.size(), 1u) << l.property;
		EXPECT_NE(got[0].find(l.items), std::string::npos) << got[0];
	}
	EXPECT_NE(received(server, "GEOGRAPHIC_COORDINATES")[0].find("[\"LATITUDE\", \"-33.867777"), std::string::npos);
	EXPECT_TRUE(window->message_log()->toPlainText().contains("Site refused: 'abc' is no valid longitude"));
	ASSERT_TRUE(run_events_until([&] { return !latitude->isEnabled(); })) << "the mount is the source now";

	// A screenshot of the telescope tab (index 4) is saved only when this environment variable
	// names a file.
	if (const char *shot = getenv("ZEL_TELESCOPE_SCREENSHOT")) {
		EXPECT_TRUE(show_for_screenshot(window.get(), 4));
		EXPECT_TRUE(window->grab().save(shot));
	}
	// Writes still queued finish before the window goes and the connection closes.
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}

// The time to transit against the observatory: a target that never rises and
// one that never sets say so in the tool tip; one 27 minutes before its
// transit counts down, ok while more than 20 minutes remain, busy below,
// alert in the last 5, ok again once passed, and its tool tip gives a rise
// and set as far apart as its arc above the horizon.
TEST_F(TelescopeTest, TransitCountsDownInItsColoursAndTheToolTipGivesRiseAndSet) {
	fake_server server({ "--agents", "--time-factor", "60", "--site", "45,0", "--field", "3,-60" });
	ASSERT_GT(server.port(), 0);
	make_window();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	QLabel *transit = label("mount_transit_label");
	const QString head = "<p><b>Rise / Transit / Set</b> (UTC)</p>";
	// The first tooltip, for the starting pointing, reads never rises, which fits a Dec of -60 at
	// latitude 45, below the lowest Dec that rises there (-45).
	ASSERT_TRUE(run_events_until([&] { return transit->toolTip().startsWith(head + "Rise: never rises <br>Transit: "); })) << transit->toolTip().toStdString();
	EXPECT_TRUE(transit->toolTip().endsWith("<br>Set: never rises"));

	QLineEdit *ra = w<QLineEdit>("mount_ra_input"), *dec = w<QLineEdit>("mount_dec_input");
	// The target is typed as decimals with six places. The wait ends once the cache shows the
	// mount ok within 1e-4 of it.
	auto goto_target = [&](double hours, double degrees) {
		ra->setText(QString::number(hours, 'f', 6));
		dec->setText(QString::number(degrees, 'f', 6));
		w<QPushButton>("mount_goto_button")->click();
		return run_events_until([&] {
			indigo_property_state state = INDIGO_BUSY_STATE;
			double r = cached_number("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", "RA", &state);
			double d = cached_number("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", "DEC");
			return state == INDIGO_OK_STATE && fabs(r - hours) < 1e-4 && fabs(d - degrees) < 1e-4;
		});
	};
	// Dec 60 at latitude 45 is above 90 - 45, so it never sets.
	ASSERT_TRUE(goto_target(3, 60));
	ASSERT_TRUE(run_events_until([&] { return transit->toolTip().startsWith(head + "Rise: circumpolar<br>Transit: "); })) << transit->toolTip().toStdString();
	EXPECT_TRUE(transit->toolTip().endsWith("<br>Set: circumpolar"));

	double lst = cached_number("Mount Agent", "MOUNT_LST_TIME", "TIME");
	ASSERT_FALSE(std::isnan(lst));
	// A target whose RA is 0.45 h past the sidereal time transits about 27 minutes from now. fmod
	// keeps it inside 0 to 24.
	const double target = fmod(lst + 0.45, 24);
	ASSERT_TRUE(goto_target(target, 20));
	// The label shows the target once the window has handled the mount's
	// report of it: the server's reader is past that report when a later one
	// comes (it waits for the window at each).
	property_copy arrived;
	// The first display copy whose RA matches the target is kept. The wait ends at a later copy
	// that differs from it.
	ASSERT_TRUE(run_events_until([&] {
		property_copy display = property_cache::copy("Mount Agent", "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY");
		const indigo_item *ra = display ? property_cache::get_item(display.get(), "RA") : nullptr;
		if (!arrived && ra && fabs(ra->number.value - target) < 1e-4)
			arrived = display;
		return arrived && display != arrived;
	}));
	const char *shot = getenv("ZEL_TRANSIT_SCREENSHOT");    // the tab in the last minutes
	if (shot) {
		EXPECT_TRUE(show_for_screenshot(window.get(), 4));
	}
	// (state, seconds to transit) as the label shows them, each change once.
	std::vector<std::pair<int, int>> shown;
	// A style sheet is mapped back to the state that produces it, or to -1 if it matches none of
	// the three.
	auto state_of = [](const QString &sheet) {
		for (int state : { INDIGO_OK_STATE, INDIGO_BUSY_STATE, INDIGO_ALERT_STATE })
			if (sheet == state_sheet(state))
				return state;
		return -1;
	};
	// The label text "h:mm:ss", with an optional leading "-", is parsed into signed seconds. Each
	// new (state, seconds) pair is recorded once, and the wait ends once the transit has passed.
	ASSERT_TRUE(run_events_until([&] {
		QString text = transit->text();
		int sign = text.startsWith("-") ? -1 : 1;
		QStringList parts = text.mid(sign < 0 ? 1 : 0).split(':');
		if (parts.size() != 3)
			return false;
		std::pair<int, int> now(state_of(transit->styleSheet()), sign * (parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt()));
		if (shown.empty() || shown.back() != now)
			shown.push_back(now);
		// The screenshot is taken once, in the alert band with under two minutes left.
		if (shot && now.first == INDIGO_ALERT_STATE && now.second < 120) {
			EXPECT_TRUE(window->grab().save(shot));
			shot = nullptr;
		}
		return now.second < 0;
	}));
	std::vector<int> states;
	// Ok from 20 minutes up and after the transit, busy from 5 to 20 minutes, alert under 5.
	auto colour = [](double seconds) {
		return seconds < 0 || seconds >= 20 * 60 ? INDIGO_OK_STATE : seconds >= 5 * 60 ? INDIGO_BUSY_STATE : INDIGO_ALERT_STATE;
	};
	for (size_t i = 0; i < shown.size(); i++) {
		// The text is the time to a second: on a boundary either colour is right.
		int seconds = shown[i].second;
		EXPECT_TRUE(shown[i].first == colour(seconds - 1) || shown[i].first == colour(seconds + 1)) << shown[i].first << " at " << seconds << " s before the transit";
		if (i) {
			EXPECT_LE(seconds, shown[i - 1].second) << "counts down";
		}
		// Repeated colours are collapsed, so states lists each band the label went through once,
		// in order.
		if (states.empty() || states.back() != shown[i].first)
			states.push_back(shown[i].first);
	}
	// The colours from the first countdown shown on: the goto and the first
	// label take real time, while the transit comes on the observatory's clock.
	const std::vector<int> bands = { INDIGO_OK_STATE, INDIGO_BUSY_STATE, INDIGO_ALERT_STATE, INDIGO_OK_STATE };
	const int first = shown.front().first;
	// The comparison starts at the band the countdown first showed. For example, a first alert
	// reading compares against {alert, ok}, and a first reading already past the transit compares
	// against {ok}.
	size_t from = shown.front().second < 0 ? 3 : first == INDIGO_ALERT_STATE ? 2 : first == INDIGO_BUSY_STATE ? 1 : 0;
	EXPECT_EQ(states, std::vector<int>(bands.begin() + from, bands.end())) << "from " << shown.front().second << " s before the transit";

	// Dec 20 at latitude 45 stays up 2 acos(-tan 45 tan 20) = 14.84 sidereal hours.
	QStringList lines = transit->toolTip().mid(head.size()).split("<br>");
	ASSERT_EQ(lines.size(), 3) << transit->toolTip().toStdString();
	ASSERT_TRUE(lines[0].startsWith("Rise: ") && lines[2].startsWith("Set: ")) << transit->toolTip().toStdString();
	// The text after "Rise: " (6 characters) and "Set: " (5 characters) is read as hours, and the
	// difference is taken modulo 24. The arc is converted from radians to hours by 12/π and
	// divided by the sidereal ratio 1.00273790935, because the tooltip is in UTC. That gives about
	// 14.81 h, checked to within 2 seconds.
	double rise = indigo_stod(lines[0].mid(6).trimmed().toUtf8().constData()), set = indigo_stod(lines[2].mid(5).trimmed().toUtf8().constData());
	EXPECT_NEAR(fmod(set - rise + 24, 24), 2 * acos(-tan(45 * M_PI / 180) * tan(20 * M_PI / 180)) * 12 / M_PI / 1.00273790935, 2.0 / 3600);
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}

TEST_F(TelescopeTest, ChangingTheAgentClearsAndRefillsTheWidgets) {
	fake_server server({ "--agents" });
	ASSERT_GT(server.port(), 0);
	make_window();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	QComboBox *agents = w<QComboBox>("mount_agent_select");
	// Two entries in the mount list and an enabled park box mean the first agent is fully defined.
	ASSERT_TRUE(run_events_until([&] { return box("mount_park_cbox")->isEnabled() && w<QComboBox>("mount_select")->count() == 2; }));
	ASSERT_TRUE(run_events_until([&] { return label("mount_side_of_pier_label")->text() == "Side of pier: West"; }));
	// A park property from a second device adds that agent to the list without selecting it.
	define(mount("MOUNT_PARK", S, INDIGO_OK_STATE, { { "PARKED", 1 }, { "UNPARKED", 0 } }, "Mount Agent @ b"));
	ASSERT_EQ(agents->count(), 2);

	// Switching agents empties the device list, the inputs and the labels that came from the first
	// agent, and disables its boxes.
	agents->setCurrentIndex(agents->findText("Mount Agent @ b"));
	EXPECT_EQ(w<QComboBox>("mount_select")->count(), 0);
	EXPECT_EQ(w<QLineEdit>("mount_ra_input")->text(), "");
	EXPECT_EQ(label("mount_side_of_pier_label")->text(), "Side of pier: Unknown");
	EXPECT_FALSE(box("mount_max_rate_cbox")->isEnabled());
	// The other agent's definitions come back from the enumeration, ours from here.
	define(mount("MOUNT_PARK", S, INDIGO_OK_STATE, { { "PARKED", 1 }, { "UNPARKED", 0 } }, "Mount Agent @ b"));
	EXPECT_EQ(box("mount_park_cbox")->text(), "Parked");

	// Switching back clears the widgets at once. The definitions that refill them arrive later
	// through the event loop, so the wait below needs every widget filled again.
	agents->setCurrentIndex(agents->findText("Mount Agent"));
	EXPECT_FALSE(box("mount_park_cbox")->isEnabled()) << "cleared before the definitions return";
	ASSERT_TRUE(run_events_until([&] {
		return box("mount_park_cbox")->text() == "Unparked" && w<QComboBox>("mount_select")->count() == 2 && box("mount_max_rate_cbox")->isChecked() &&
			label("mount_side_of_pier_label")->text() == "Side of pier: West" && !w<QLineEdit>("mount_ra_input")->text().isEmpty();
	}));
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}
