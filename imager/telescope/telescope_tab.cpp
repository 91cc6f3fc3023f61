// The telescope tab: the mount header (agent and mount selectors, live
// coordinates, target entry, Goto / Sync / Abort) over the eight pages. This
// file builds the header and the "Main", "Site" and "GPS" pages; the other
// pages have builders of their own.
#include "imager_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QToolButton>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTabWidget>

#include <utility>

#include "dome_view.h"
#include "mount_texts.h"
#include "rotator_view.h"

namespace {

const char *const value_style = "*:enabled {background-color: #272727;} QSpinBox:!enabled {background-color: #222222;}";
const char *const time_style = "*:enabled {background-color: #272727;} *:!enabled {background-color: #272727;}";

QLabel *caption(const char *text) {
	QLabel *label = new QLabel(text);
	label->setStyleSheet("QLabel { font-weight: bold; }");
	return label;
}

// Own font two points larger, centred, value style.
QLabel *large_label(const QString &text) {
	QLabel *label = new QLabel(text);
	QFont font = label->font();
	font.setPointSize(font.pointSize() + 2);
	label->setFont(font);
	label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
	label->setStyleSheet(value_style);
	return label;
}

QLabel *value_label(const QString &text, const char *style = value_style) {
	QLabel *label = new QLabel(text);
	label->setStyleSheet(style);
	return label;
}

QLCDNumber *coordinate_lcd(const char *text) {
	QLCDNumber *lcd = new QLCDNumber(13);
	lcd->setSegmentStyle(QLCDNumber::Flat);
	lcd->setMinimumHeight(24);
	lcd->setStyleSheet(value_style);
	lcd->display(text);
	return lcd;
}

QPushButton *push_button(const char *text, const char *style, const char *icon) {
	QPushButton *button = new QPushButton(text);
	button->setStyleSheet(style);
	if (icon)
		button->setIcon(QIcon(icon));
	return button;
}

QCheckBox *disabled_check(const char *text, const char *style = nullptr) {
	QCheckBox *box = new QCheckBox(text);
	if (style)
		box->setStyleSheet(style);
	box->setEnabled(false);
	return box;
}

void add_spacer(QGridLayout *grid, int row) {
	grid->addItem(new QSpacerItem(1, 10), row, 0);
}

QGridLayout *page_grid(QFrame *page) {
	page->setFrameShape(QFrame::StyledPanel);
	page->setContentsMargins(0, 0, 0, 0);
	QGridLayout *grid = new QGridLayout(page);
	grid->setAlignment(Qt::AlignTop);
	return grid;
}

}

// The header must be built first: it installs the frame's QGridLayout, which the cast on the next
// line relies on, and it fills rows 0 to 10, so the page tabs go in row 11 across all four
// columns.
void ImagerWindow::create_telescope_tab(QFrame *frame) {
	create_telescope_header(frame);
	QGridLayout *grid = static_cast<QGridLayout *>(frame->layout());
	m_telescope_pages = new QTabWidget;
	grid->addWidget(m_telescope_pages, 11, 0, 1, 4);
	// Table of tab titles and member builders, in the order the tabs appear. Adding a page means
	// adding one entry here and giving its builder a page whose grid already exists.
	static const struct {
		const char *title;
		void (ImagerWindow::*builder)(QFrame *);
	} pages[] = {
		{ "Main", &ImagerWindow::create_telescope_main_page },
		{ "Object", &ImagerWindow::create_telescope_object_page },
		{ "Solver", &ImagerWindow::create_telescope_solver_page },
		{ "Rotator", &ImagerWindow::create_telescope_rotator_page },
		{ "Dome", &ImagerWindow::create_telescope_dome_page },
		{ "Site", &ImagerWindow::create_telescope_site_page },
		{ "GPS", &ImagerWindow::create_telescope_gps_page },
		{ "Polar align", &ImagerWindow::create_telescope_polar_page },
	};
	// Each page scrolls, so the tab never makes the window taller than a
	// small screen.
	for (const auto &p : pages) {
		// The page's grid is made before the builder runs, because each builder fetches it with a
		// static_cast on page->layout() and would misbehave on any other layout type.
		QFrame *page = new QFrame;
		page_grid(page);
		QScrollArea *scroll = new QScrollArea;
		scroll->setFrameShape(QFrame::NoFrame);
		// Lets the scroll area stretch the page to its viewport width, so the grid's column
		// stretches still share out the width and only the height scrolls.
		scroll->setWidgetResizable(true);
		scroll->setWidget(page);
		// The tab widget takes ownership of the scroll area, which owns the page, so no page is
		// deleted here.
		m_telescope_pages->addTab(scroll, p.title);
		(this->*p.builder)(page);
	}
	// Runs only after every builder has run, so the widgets named there exist by then.
	name_telescope_widgets();
}

// Object names (the member names) for style sheets and tests.
void ImagerWindow::name_telescope_widgets() {
	// Pairs each widget member with the object name it receives. The widgets are gathered from the
	// header and from every page, so this list must grow whenever a builder adds a member that
	// style sheets or tests look up by name.
	const std::pair<QWidget *, const char *> names[] = {
		{ m_mount_agent_select, "mount_agent_select" }, { m_mount_select, "mount_select" },
		{ m_mount_ra_lcd, "mount_ra_lcd" }, { m_mount_dec_lcd, "mount_dec_lcd" },
		{ m_mount_az_label, "mount_az_label" }, { m_mount_alt_label, "mount_alt_label" },
		{ m_mount_lst_label, "mount_lst_label" }, { m_mount_transit_label, "mount_transit_label" },
		{ m_mount_ra_input, "mount_ra_input" }, { m_mount_dec_input, "mount_dec_input" },
		{ m_mount_goto_button, "mount_goto_button" }, { m_mount_sync_button, "mount_sync_button" },
		{ m_mount_abort_button, "mount_abort_button" }, { m_telescope_pages, "telescope_pages" },
		{ m_mount_guide_rate_cbox, "mount_guide_rate_cbox" }, { m_mount_center_rate_cbox, "mount_center_rate_cbox" },
		{ m_mount_find_rate_cbox, "mount_find_rate_cbox" }, { m_mount_max_rate_cbox, "mount_max_rate_cbox" },
		{ m_mount_side_of_pier_label, "mount_side_of_pier_label" }, { m_mount_track_cbox, "mount_track_cbox" },
		{ m_mount_home_cbox, "mount_home_cbox" }, { m_mount_park_cbox, "mount_park_cbox" },
		{ m_mount_joystick_select, "mount_joystick_select" }, { m_site_source_select, "site_source_select" },
		{ m_site_latitude_label, "site_latitude_label" }, { m_site_longitude_label, "site_longitude_label" },
		{ m_site_utc_time_label, "site_utc_time_label" }, { m_site_latitude_input, "site_latitude_input" },
		{ m_site_longitude_input, "site_longitude_input" }, { m_mount_sync_time_cbox, "mount_sync_time_cbox" },
		{ m_gps_select, "gps_select" }, { m_gps_status_label, "gps_status_label" },
		{ m_gps_latitude_label, "gps_latitude_label" }, { m_gps_longitude_label, "gps_longitude_label" },
		{ m_gps_elevation_label, "gps_elevation_label" }, { m_gps_utc_time_label, "gps_utc_time_label" },
		{ m_rotator_select, "rotator_select" }, { m_rotator_reverse_cbox, "rotator_reverse_cbox" },
		{ m_rotator_position_label, "rotator_position_label" }, { m_rotator_position, "rotator_position" },
		{ m_rotator_move_button, "rotator_move_button" }, { m_rotator_sync_button, "rotator_sync_button" },
		{ m_rotator_relative_move, "rotator_relative_move" }, { m_rotator_minus_button, "rotator_minus_button" },
		{ m_rotator_plus_button, "rotator_plus_button" }, { m_derotation_status_label, "derotation_status_label" },
		{ m_derotation_cbox, "derotation_cbox" }, { m_dome_select, "dome_select" },
		{ m_dome_park_cbox, "dome_park_cbox" }, { m_dome_shutter_cbox, "dome_shutter_cbox" },
		{ m_dome_azimuth_label, "dome_azimuth_label" }, { m_dome_azimuth, "dome_azimuth" },
		{ m_dome_goto_button, "dome_goto_button" }, { m_dome_sync_button, "dome_sync_button" },
		{ m_dome_relative_move, "dome_relative_move" }, { m_dome_ccw_button, "dome_ccw_button" },
		{ m_dome_cw_button, "dome_cw_button" }, { m_dome_slaving_status_label, "dome_slaving_status_label" },
		{ m_dome_slaving_cbox, "dome_slaving_cbox" }, { m_parallactic_angle_label, "parallactic_angle_label" },
		{ m_derotation_rate_label, "derotation_rate_label" },
		{ m_rotator_view, "rotator_view" }, { m_dome_view, "dome_view" },
		{ m_object_search_line, "object_search_line" }, { m_custom_object_add_button, "custom_object_add_button" },
		{ m_custom_object_remove_button, "custom_object_remove_button" }, { m_custom_objects_only_cbox, "custom_objects_only_cbox" },
		{ m_object_list, "object_list" },
	};
	// A member that is still null is skipped rather than dereferenced, so a widget its builder did
	// not create leaves the rest of the naming intact.
	for (const auto &n : names)
		if (n.first)
			n.first->setObjectName(n.second);
}

// Builds the part of the tab that stays visible whichever page is selected, on a new QGridLayout
// owned by the frame.
void ImagerWindow::create_telescope_header(QFrame *frame) {
	QGridLayout *grid = new QGridLayout(frame);
	grid->setAlignment(Qt::AlignTop);
	// Stretch weights 2, 2, 7, 7: the caption columns 0 and 1 stay narrow and the value columns 2
	// and 3 take most of the extra width, e.g. 180 spare pixels split as 20, 20, 70, 70.
	grid->setColumnStretch(0, 2);
	grid->setColumnStretch(1, 2);
	grid->setColumnStretch(2, 7);
	grid->setColumnStretch(3, 7);
	frame->setFrameShape(QFrame::StyledPanel);
	frame->setMinimumWidth(500);
	frame->setContentsMargins(0, 0, 0, 0);

	// Row layout: 0 agent, 1 mount, 2 spacer, 3 and 4 the RA and Dec displays, 5 spacer, 6 Az/Alt,
	// 7 LST and transit, 8 spacer, 9 target input, 10 buttons. create_telescope_tab puts the pages
	// in row 11.
	m_mount_agent_select = new QComboBox;
	grid->addWidget(m_mount_agent_select, 0, 0, 1, 4);
	track_agent_combo(SELECTED_MOUNT_AGENT, m_mount_agent_select);
	// currentIndexChanged fires on programmatic index changes as well as user picks, so
	// on_mount_agent_selected also runs when the list is refilled or reset from code.
	connect(m_mount_agent_select, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ImagerWindow::on_mount_agent_selected);

	grid->addWidget(caption("Mount:"), 1, 0);
	m_mount_select = new QComboBox;
	grid->addWidget(m_mount_select, 1, 1, 1, 3);
	track_selector(SELECTOR_MOUNT_DEVICE, m_mount_select);
	// activated fires only on a user choice, not when code sets the index, so refreshing the
	// device list does not by itself trigger on_mount_selected.
	connect(m_mount_select, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_mount_selected);
	add_spacer(grid, 2);

	grid->addWidget(new QLabel("RA / Dec:"), 3, 0);
	// Both displays start with placeholder text in the same fixed-width form, and 13 digits gives
	// that text room. The RA display sits in rows 3 and the Dec display in row 4, both spanning
	// the two value columns.
	m_mount_ra_lcd = coordinate_lcd("00: 00:00.00");
	grid->addWidget(m_mount_ra_lcd, 3, 2, 1, 2);
	m_mount_dec_lcd = coordinate_lcd("00' 00 00.00");
	grid->addWidget(m_mount_dec_lcd, 4, 2, 1, 2);
	add_spacer(grid, 5);

	// One shared zero text is used for both Az and Alt, so they start out formatted the same way
	// as later updates from mount_degree_text.
	const QString zero_degrees = QString::fromStdString(mount_degree_text(0));
	grid->addWidget(new QLabel("Az / Alt:"), 6, 0);
	m_mount_az_label = large_label(zero_degrees);
	grid->addWidget(m_mount_az_label, 6, 2);
	m_mount_alt_label = large_label(zero_degrees);
	grid->addWidget(m_mount_alt_label, 6, 3);
	QLabel *lst = new QLabel("LST / Transit in:");
	lst->setToolTip("Local Sidereal Time / Time to Transit");
	grid->addWidget(lst, 7, 0);
	m_mount_lst_label = large_label("00:00:00");
	grid->addWidget(m_mount_lst_label, 7, 2);
	m_mount_transit_label = large_label("0:00:00");
	grid->addWidget(m_mount_transit_label, 7, 3);
	add_spacer(grid, 8);

	grid->addWidget(new QLabel("RA / Dec input:"), 9, 0, 1, 2);
	m_mount_ra_input = new QLineEdit;
	m_mount_ra_input->setPlaceholderText("hh:mm:ss");
	// A solved-image right-click is another way to fill these fields, and set_mount_target below
	// is the setter for that.
	m_mount_ra_input->setToolTip("Enter Right ascension in format hh:mm:ss or\nright-click on a solved image to load the coordinates");
	grid->addWidget(m_mount_ra_input, 9, 2);
	m_mount_dec_input = new QLineEdit;
	m_mount_dec_input->setPlaceholderText("dd:mm:ss");
	m_mount_dec_input->setToolTip("Enter Declination in format dd:mm:ss or\nright-click on a solved image to load the coordinates");
	grid->addWidget(m_mount_dec_input, 9, 3);

	// The three buttons share one row widget with its own horizontal layout, so they split the
	// full width of grid row 10 evenly instead of following the header's column weights.
	QWidget *row = new QWidget;
	QHBoxLayout *buttons = new QHBoxLayout(row);
	buttons->setContentsMargins(1, 1, 1, 1);
	grid->addWidget(row, 10, 0, 1, 4);
	m_mount_goto_button = push_button("Goto", "min-width: 30px", ":resource/play.png");
	m_mount_sync_button = push_button("Sync", "min-width: 30px", ":resource/calibrate.png");
	m_mount_abort_button = push_button("Abort", "min-width: 30px", ":resource/stop.png");
	buttons->addWidget(m_mount_goto_button);
	buttons->addWidget(m_mount_sync_button);
	buttons->addWidget(m_mount_abort_button);
	// These handlers take no arguments; they are expected to read the target from the input fields
	// through mount_target_ra_text and mount_target_dec_text.
	connect(m_mount_goto_button, &QPushButton::clicked, this, &ImagerWindow::on_mount_goto);
	connect(m_mount_sync_button, &QPushButton::clicked, this, &ImagerWindow::on_mount_sync);
	connect(m_mount_abort_button, &QPushButton::clicked, this, &ImagerWindow::on_mount_abort);
}

// Fills the "Main" page's grid, created by page_grid. Columns 0 to 2 hold the direction pad and
// rate boxes, and column 4 holds the status controls.
void ImagerWindow::create_telescope_main_page(QFrame *page) {
	QGridLayout *grid = static_cast<QGridLayout *>(page->layout());
	// Weights 1, 1, 1, 1, 4: the right-hand status column gets half of any extra width, e.g. 80
	// spare pixels give 10 each to columns 0 to 3 and 40 to column 4.
	for (int c = 0; c < 4; c++)
		grid->setColumnStretch(c, 1);
	grid->setColumnStretch(4, 4);
	typedef void (ImagerWindow::*slot)();
	static const struct {
		const char *text;
		int row, column;
		// press runs on mouse-down and release on mouse-up, so each direction moves only while its
		// button is held.
		slot press, release;
	} directions[] = {
		{ "N", 0, 1, &ImagerWindow::on_mount_move_north, &ImagerWindow::on_mount_stop_north },
		{ "W", 1, 0, &ImagerWindow::on_mount_move_west, &ImagerWindow::on_mount_stop_west },
		{ "E", 1, 2, &ImagerWindow::on_mount_move_east, &ImagerWindow::on_mount_stop_east },
		{ "S", 2, 1, &ImagerWindow::on_mount_move_south, &ImagerWindow::on_mount_stop_south },
	};
	for (const auto &d : directions) {
		QPushButton *button = push_button(d.text, "min-width: 20px", nullptr);
		grid->addWidget(button, d.row, d.column);
		connect(button, &QPushButton::pressed, this, d.press);
		connect(button, &QPushButton::released, this, d.release);
	}
	// The centre stop button reuses the header's Abort handler rather than any of the
	// per-direction stop slots.
	QPushButton *stop = push_button("", "min-width: 20px", ":resource/stop.png");
	grid->addWidget(stop, 1, 1);
	connect(stop, &QPushButton::clicked, this, &ImagerWindow::on_mount_abort);

	// The rate boxes start disabled and are connected through clicked, which fires only on user
	// clicks and not on setChecked from code, so updating their state programmatically does not
	// send requests back.
	m_mount_guide_rate_cbox = disabled_check("Guide rate");
	m_mount_center_rate_cbox = disabled_check("Centering rate");
	m_mount_find_rate_cbox = disabled_check("Finding rate");
	m_mount_max_rate_cbox = disabled_check("Max rate");
	grid->addWidget(m_mount_guide_rate_cbox, 3, 0, 1, 3);
	grid->addWidget(m_mount_center_rate_cbox, 4, 0, 1, 3);
	grid->addWidget(m_mount_find_rate_cbox, 5, 0, 1, 3);
	grid->addWidget(m_mount_max_rate_cbox, 6, 0, 1, 3);
	connect(m_mount_guide_rate_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_mount_set_guide_rate);
	connect(m_mount_center_rate_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_mount_set_center_rate);
	connect(m_mount_find_rate_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_mount_set_find_rate);
	connect(m_mount_max_rate_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_mount_set_max_rate);

	// The right-hand column uses rows 0 to 3 for the pier label and the tracking, home and park
	// boxes, and rows 5 and 6 for the joystick selector.
	m_mount_side_of_pier_label = value_label("Side of pier: Unknown");
	grid->addWidget(m_mount_side_of_pier_label, 0, 4);
	// These three boxes pass value_style, so they share the dark value background, unlike the rate
	// boxes on the left, which keep the default look.
	m_mount_track_cbox = disabled_check("Tracking", value_style);
	m_mount_home_cbox = disabled_check("Go home", value_style);
	m_mount_park_cbox = disabled_check("Park", value_style);
	grid->addWidget(m_mount_track_cbox, 1, 4);
	grid->addWidget(m_mount_home_cbox, 2, 4);
	grid->addWidget(m_mount_park_cbox, 3, 4);
	connect(m_mount_track_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_mount_track);
	connect(m_mount_home_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_mount_home);
	connect(m_mount_park_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_mount_park);

	grid->addWidget(new QLabel("Joystick control:"), 5, 4);
	m_mount_joystick_select = new QComboBox;
	m_mount_joystick_select->setToolTip("Select joystick to control the telescope");
	grid->addWidget(m_mount_joystick_select, 6, 4);
	track_selector(SELECTOR_JOYSTICK, m_mount_joystick_select);
	connect(m_mount_joystick_select, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_mount_joystick_selected);
}

// Fills the "Site" page. Its labels start at zero or placeholder text and sit in column 2, leaving
// column 1 for the source selector in row 0.
void ImagerWindow::create_telescope_site_page(QFrame *page) {
	QGridLayout *grid = static_cast<QGridLayout *>(page->layout());
	const QString zero_degrees = QString::fromStdString(mount_degree_text(0));
	grid->addWidget(caption("Source:"), 0, 0);
	m_site_source_select = new QComboBox;
	grid->addWidget(m_site_source_select, 0, 1);
	track_selector(SELECTOR_SITE_SOURCE, m_site_source_select);
	connect(m_site_source_select, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_mount_coord_source_selected);
	add_spacer(grid, 1);
	grid->addWidget(new QLabel("Latitude (-S / +N):"), 2, 0);
	m_site_latitude_label = value_label(zero_degrees);
	grid->addWidget(m_site_latitude_label, 2, 2);
	grid->addWidget(new QLabel("Longitude (-W / +E):"), 3, 0);
	m_site_longitude_label = value_label(zero_degrees);
	grid->addWidget(m_site_longitude_label, 3, 2);
	grid->addWidget(new QLabel("UTC time:"), 4, 0);
	// time_style colours the label the same whether enabled or disabled, unlike value_style, which
	// styles only the enabled state here.
	m_site_utc_time_label = value_label("00", time_style);
	grid->addWidget(m_site_utc_time_label, 4, 2);
	add_spacer(grid, 5);
	grid->addWidget(caption("Set Location / Time:"), 6, 0);

	QWidget *row = new QWidget;
	QHBoxLayout *inputs = new QHBoxLayout(row);
	inputs->setContentsMargins(1, 1, 1, 1);
	grid->addWidget(row, 7, 0, 1, 3);
	inputs->addWidget(new QLabel("Lat / Lon:"));
	m_site_latitude_input = new QLineEdit;
	m_site_longitude_input = new QLineEdit;
	// The latitude and longitude inputs start disabled, so they take no typing until something
	// else enables them, while the Set button beside them stays clickable.
	m_site_latitude_input->setEnabled(false);
	m_site_longitude_input->setEnabled(false);
	inputs->addWidget(m_site_latitude_input);
	inputs->addWidget(m_site_longitude_input);
	QPushButton *set = push_button("Set", "min-width: 25px", nullptr);
	inputs->addWidget(set);
	connect(set, &QPushButton::clicked, this, &ImagerWindow::on_mount_set_coordinates_to_agent);
	add_spacer(grid, 8);
	m_mount_sync_time_cbox = disabled_check("Keep mount time synchronized");
	grid->addWidget(m_mount_sync_time_cbox, 9, 0, 1, 3);
	// The lambda reads the box's check state when the click happens and passes it on, because
	// on_mount_sync_time takes a Qt::CheckState rather than the bool that clicked delivers.
	connect(m_mount_sync_time_cbox, &QCheckBox::clicked, this, [this]() { on_mount_sync_time(m_mount_sync_time_cbox->checkState()); });
}

// Fills the "GPS" page with a device selector and read-only values. The labels start as zero or
// placeholder text, and nothing here connects them to updates.
void ImagerWindow::create_telescope_gps_page(QFrame *page) {
	QGridLayout *grid = static_cast<QGridLayout *>(page->layout());
	const QString zero_degrees = QString::fromStdString(mount_degree_text(0));
	grid->addWidget(caption("GPS:"), 0, 0);
	m_gps_select = new QComboBox;
	grid->addWidget(m_gps_select, 0, 1);
	track_selector(SELECTOR_GPS, m_gps_select);
	connect(m_gps_select, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_mount_gps_selected);
	add_spacer(grid, 1);
	grid->addWidget(new QLabel("GPS status:"), 2, 0);
	// The status label uses time_style, so its background stays the same even when it is disabled.
	m_gps_status_label = value_label("Unknown", time_style);
	grid->addWidget(m_gps_status_label, 2, 2);
	add_spacer(grid, 3);
	grid->addWidget(new QLabel("Latitude (-S / +N):"), 4, 0);
	m_gps_latitude_label = value_label(zero_degrees);
	grid->addWidget(m_gps_latitude_label, 4, 2);
	grid->addWidget(new QLabel("Longitude (-W / +E):"), 5, 0);
	m_gps_longitude_label = value_label(zero_degrees);
	grid->addWidget(m_gps_longitude_label, 5, 2);
	grid->addWidget(new QLabel("Elevation (m):"), 6, 0);
	m_gps_elevation_label = value_label("0");
	grid->addWidget(m_gps_elevation_label, 6, 2);
	add_spacer(grid, 7);
	grid->addWidget(new QLabel("UTC time:"), 8, 0);
	m_gps_utc_time_label = value_label("00", time_style);
	grid->addWidget(m_gps_utc_time_label, 8, 2);
}

// Fills the target fields from numeric coordinates. It returns quietly if the header has not been
// built yet, since the inputs would still be null.
void ImagerWindow::set_mount_target(double ra_hours, double dec_degrees) {
	if (!m_mount_ra_input)
		return;
	// Both fields use the same format: whole units, two-digit minutes and seconds with one decimal
	// padded to four characters, e.g. "5:07:03.2". The text goes through the set_text signal
	// instead of setText on the widget.
	emit set_text(m_mount_ra_input, QString::fromStdString(mount_sexagesimal(ra_hours, "%d:%02d:%04.1f")));
	emit set_text(m_mount_dec_input, QString::fromStdString(mount_sexagesimal(dec_degrees, "%d:%02d:%04.1f")));
}

QString ImagerWindow::mount_target_ra_text() const {
	// Returns an empty string, rather than dereferencing null, when called before the header
	// exists. An empty result is also what an untouched field gives.
	return m_mount_ra_input ? m_mount_ra_input->text() : QString();
}

QString ImagerWindow::mount_target_dec_text() const {
	return m_mount_dec_input ? m_mount_dec_input->text() : QString();
}
