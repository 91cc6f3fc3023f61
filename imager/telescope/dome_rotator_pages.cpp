// The telescope tab's "Rotator" and "Dome" pages, and the window's slots that
// feed their views.
#include "imager_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "dome_view.h"
#include "rotator_view.h"

namespace {

// Style for value read-outs: a dark background while enabled and a darker one for disabled spin
// boxes; the large labels, the derotation read-outs and the dome's park and shutter check boxes
// all use it.
const char *const value_style = "*:enabled {background-color: #272727;} QSpinBox:!enabled {background-color: #222222;}";
// The derotation status shown before any derotation state arrives; the same text is restored when
// derotation or the mount state is deleted.
const char *const led_idle = "<img src=\":resource/led-grey.png\"> Idle";

// A bold caption, used for the device-selector label on each page.
QLabel *caption(const char *text) {
	QLabel *label = new QLabel(text);
	label->setStyleSheet("QLabel { font-weight: bold; }");
	return label;
}

// A read-out two points above the label's default font size, centred and styled like the other
// values; the 50-pixel minimum width keeps short texts such as "0.00°" from shrinking the column.
QLabel *large_label(const QString &text) {
	QLabel *label = new QLabel(text);
	QFont font = label->font();
	font.setPointSize(font.pointSize() + 2);
	label->setFont(font);
	label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
	label->setStyleSheet(value_style);
	label->setMinimumWidth(50);
	return label;
}

// Forces rich text so the img tag at the start of each status string is drawn as an LED icon
// followed by its word.
QLabel *led_label(const char *text) {
	QLabel *label = new QLabel(text);
	label->setTextFormat(Qt::RichText);
	return label;
}

// Each box starts at 0 with a range from 0 to maximum; the absolute angle and azimuth boxes wrap
// (stepping up from 360 goes to 0), while the relative-move boxes (maximum 180) stop at their
// ends. Boxes created disabled stay unusable until a property update or reset changes them.
QDoubleSpinBox *spin(double maximum, int decimals, bool wrapping, bool enabled) {
	QDoubleSpinBox *box = new QDoubleSpinBox;
	box->setRange(0, maximum);
	box->setDecimals(decimals);
	box->setWrapping(wrapping);
	box->setValue(0);
	box->setEnabled(enabled);
	return box;
}

// The parent may be null because adding the button to a layout or grid reparents it; a null style
// leaves the button on the window's style sheet.
QToolButton *tool_button(QWidget *parent, const QString &tip, const char *icon, const char *style = nullptr) {
	QToolButton *button = new QToolButton(parent);
	button->setToolTip(tip);
	button->setIcon(QIcon(icon));
	if (style)
		button->setStyleSheet(style);
	return button;
}

// Every check box made here starts disabled: the updaters enable it when its property is reported,
// and the deletion reset disables it again. A null tip or style leaves that attribute unset.
QCheckBox *check(const char *text, const char *tip, const char *style = nullptr) {
	QCheckBox *box = new QCheckBox(text);
	if (tip)
		box->setToolTip(tip);
	if (style)
		box->setStyleSheet(style);
	box->setEnabled(false);
	return box;
}

// Returns a margin-free row container and hands back its horizontal layout through the pointer, so
// a caller can place the row and then fill it. The caller's pointer is overwritten on each call,
// so one row's widgets must be added before the next row is made.
QWidget *row_widget(QHBoxLayout **layout) {
	QWidget *row = new QWidget;
	*layout = new QHBoxLayout(row);
	(*layout)->setContentsMargins(0, 0, 0, 0);
	return row;
}

}

// Fills the page's existing grid, which must be a QGridLayout. The dial takes column 0 across rows
// 1 to 6, and the read-outs and buttons take columns 1 to 5; the 3:2 stretch of columns 0 and 3
// gives the dial the larger share of the width.
void ImagerWindow::create_telescope_rotator_page(QFrame *page) {
	QGridLayout *grid = static_cast<QGridLayout *>(page->layout());
	grid->setColumnStretch(0, 3);
	grid->setColumnStretch(3, 2);
	grid->addWidget(caption("Rotator:"), 0, 0);
	m_rotator_select = new QComboBox;
	grid->addWidget(m_rotator_select, 0, 1, 1, 5);
	track_selector(SELECTOR_ROTATOR, m_rotator_select);
	// QComboBox::activated fires only on a user choice, so filling or reselecting the list from
	// code does not send a device selection.
	connect(m_rotator_select, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_rotator_selected);

	m_rotator_view = new RotatorView(this);
	m_rotator_view->setToolTip("Rotator position, drag to pick an angle");
	// Picking stays off until a rotator position update turns it on, and the ROTATOR_POSITION
	// reset turns it off again.
	m_rotator_view->set_rotator_pick_enabled(false);
	m_rotator_view->set_alignment(Qt::AlignTop | Qt::AlignHCenter);
	grid->addWidget(m_rotator_view, 1, 0, 6, 1);
	// A picked angle only fills the position spin box; nothing reaches the device until the move
	// button is clicked.
	connect(m_rotator_view, &RotatorView::targetPicked, this, &ImagerWindow::on_rotator_position_picked);

	grid->addWidget(new QLabel("Position:"), 1, 1);
	m_rotator_reverse_cbox = check("Reverse direction", "Reverse dirction of the rotator");
	grid->addWidget(m_rotator_reverse_cbox, 1, 3);
	connect(m_rotator_reverse_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_rotator_reverse_changed);
	m_rotator_position_label = large_label("0.000°");
	grid->addWidget(m_rotator_position_label, 2, 1, 2, 2);
	// The absolute target: 0 to 360 with three decimals and enabled from the start. Finishing an
	// edit only moves the dial's target marker.
	m_rotator_position = spin(360, 3, true, true);
	grid->addWidget(m_rotator_position, 2, 3);
	connect(m_rotator_position, &QDoubleSpinBox::editingFinished, this, &ImagerWindow::on_rotator_position_edited);
	// The one button starts a goto or aborts the current move, chosen by the cached busy state
	// when the queued request runs; update_rotator_position swaps its icon between play and stop.
	m_rotator_move_button = tool_button(this, tr("Go to absolute position / Abort move"), ":resource/play.png");
	grid->addWidget(m_rotator_move_button, 2, 4);
	connect(m_rotator_move_button, &QToolButton::clicked, this, &ImagerWindow::on_rotator_position_changed);
	m_rotator_sync_button = tool_button(this, tr("Sync rotator position"), ":resource/calibrate.png");
	grid->addWidget(m_rotator_sync_button, 2, 5);
	connect(m_rotator_sync_button, &QToolButton::clicked, this, &ImagerWindow::on_rotator_sync);
	// The relative step, up to 180 and disabled at first; the minus button sends its value negated
	// and the plus button sends it unchanged.
	m_rotator_relative_move = spin(180, 3, false, false);
	grid->addWidget(m_rotator_relative_move, 3, 3);
	m_rotator_minus_button = tool_button(nullptr, "Relative move counter clockwise (-)", ":resource/zoom-out.png", "min-width: 15px");
	grid->addWidget(m_rotator_minus_button, 3, 4);
	connect(m_rotator_minus_button, &QToolButton::clicked, this, &ImagerWindow::on_rotator_minus_move);
	m_rotator_plus_button = tool_button(nullptr, "Relative move clockwise (+)", ":resource/zoom-in.png", "min-width: 15px");
	grid->addWidget(m_rotator_plus_button, 3, 5);
	connect(m_rotator_plus_button, &QToolButton::clicked, this, &ImagerWindow::on_rotator_plus_move);
	// Keeps a 10-pixel gap between the move controls and the derotation block.
	grid->addItem(new QSpacerItem(1, 10), 4, 1);

	// The derotation read-outs get their own margin-free grid spanning columns 1 to 5 of row 5.
	// The top alignment keeps the block from stretching with the dial's height, and column 2
	// absorbs the spare width.
	QWidget *block = new QWidget;
	QGridLayout *derotation = new QGridLayout(block);
	derotation->setHorizontalSpacing(8);
	derotation->setVerticalSpacing(2);
	derotation->setContentsMargins(0, 0, 0, 0);
	derotation->setColumnStretch(2, 1);
	grid->addWidget(block, 5, 1, 1, 5, Qt::AlignTop);
	QLabel *angle = new QLabel("Parallactic angle:");
	angle->setToolTip("Parallactic angle of the object");
	derotation->addWidget(angle, 0, 0);
	m_parallactic_angle_label = new QLabel("0° 00' 00.0\"");
	m_parallactic_angle_label->setAlignment(Qt::AlignCenter);
	m_parallactic_angle_label->setStyleSheet(value_style);
	derotation->addWidget(m_parallactic_angle_label, 0, 1);
	QLabel *rate = new QLabel("Derotation rate:");
	rate->setToolTip("Derotation rate for Alt/Az mounts");
	derotation->addWidget(rate, 1, 0);
	m_derotation_rate_label = new QLabel("00.000 \"/s");
	m_derotation_rate_label->setAlignment(Qt::AlignCenter);
	m_derotation_rate_label->setStyleSheet(value_style);
	derotation->addWidget(m_derotation_rate_label, 1, 1);
	derotation->addItem(new QSpacerItem(1, 10), 2, 0);
	// Starts Idle; the status updaters later show Derotating, Stopped, Rotating or Failed.
	m_derotation_status_label = led_label(led_idle);
	derotation->addWidget(m_derotation_status_label, 3, 0);
	// A click sends the ENABLE_FIELD_DEROTATION feature item if the agent lists it when the
	// request runs; otherwise it sends the AGENT_FIELD_DEROTATION switch.
	m_derotation_cbox = check("Start derotation", nullptr);
	derotation->addWidget(m_derotation_cbox, 4, 0);
	connect(m_derotation_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_rotator_derotate);
	// Closes the grid with a 10-pixel gap under the derotation block.
	grid->addItem(new QSpacerItem(1, 10), 6, 1);
}

// Column 0 holds the selector row and the top-down dome view, and column 1 a vertical stack of
// park, shutter, azimuth, relative-move and slaving controls; the 3:2 column stretch favours the
// view.
void ImagerWindow::create_telescope_dome_page(QFrame *page) {
	QGridLayout *grid = static_cast<QGridLayout *>(page->layout());
	grid->setColumnStretch(0, 3);
	grid->setColumnStretch(1, 2);
	QHBoxLayout *row = nullptr;
	// The same row pointer is reused: each row_widget call redirects it to the new row's layout.
	grid->addWidget(row_widget(&row), 0, 0);
	row->addWidget(caption("Dome:"));
	m_dome_select = new QComboBox;
	row->addWidget(m_dome_select);
	track_selector(SELECTOR_DOME, m_dome_select);
	connect(m_dome_select, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_dome_selected);

	m_dome_view = new DomeView;
	m_dome_view->set_title("");
	m_dome_view->setToolTip("Dome and telescope seen from above");
	m_dome_view->set_alignment(Qt::AlignTop | Qt::AlignHCenter);
	grid->addWidget(m_dome_view, 1, 0);

	QWidget *column = new QWidget;
	QVBoxLayout *controls = new QVBoxLayout(column);
	controls->setContentsMargins(0, 0, 0, 0);
	grid->addWidget(column, 1, 1);
	// Both check boxes start disabled. Their text and check state come from the park and shutter
	// updaters, which use the partial state while a move is busy.
	m_dome_park_cbox = check("Unparked", "Park or unpark the dome", value_style);
	controls->addWidget(m_dome_park_cbox);
	connect(m_dome_park_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_dome_park);
	m_dome_shutter_cbox = check("Shutter closed", "Open or close the shutter", value_style);
	controls->addWidget(m_dome_shutter_cbox);
	connect(m_dome_shutter_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_dome_shutter);

	controls->addWidget(row_widget(&row));
	row->addWidget(new QLabel("Azimuth:"));
	// Shows the current azimuth with two decimals, the same "%.2f°" format the coordinates updater
	// writes.
	m_dome_azimuth_label = large_label("0.00°");
	m_dome_azimuth_label->setToolTip("Current dome azimuth");
	row->addWidget(m_dome_azimuth_label);
	controls->addWidget(row_widget(&row));
	// The target azimuth, 0 to 360, wrapping and disabled until the dome's horizontal coordinates
	// are reported.
	m_dome_azimuth = spin(360, 2, true, false);
	m_dome_azimuth->setToolTip("Dome azimuth (0 to 360°)");
	row->addWidget(m_dome_azimuth);
	// If the cached coordinates are busy when the request runs, this sends DOME_ABORT_MOTION;
	// otherwise it sends the GOTO switch and then the azimuth.
	m_dome_goto_button = tool_button(nullptr, tr("Go to azimuth / Abort move"), ":resource/play.png");
	row->addWidget(m_dome_goto_button);
	connect(m_dome_goto_button, &QToolButton::clicked, this, &ImagerWindow::on_dome_az_goto);
	m_dome_sync_button = tool_button(nullptr, tr("Sync dome azimuth"), ":resource/calibrate.png");
	row->addWidget(m_dome_sync_button);
	connect(m_dome_sync_button, &QToolButton::clicked, this, &ImagerWindow::on_dome_az_sync);
	controls->addWidget(row_widget(&row));
	// The relative step, up to 180 and disabled until DOME_STEPS arrives; each arrow button sends
	// its DOME_DIRECTION switch first and this value second.
	m_dome_relative_move = spin(180, 2, false, false);
	m_dome_relative_move->setToolTip("Relative move (°)");
	row->addWidget(m_dome_relative_move);
	m_dome_ccw_button = tool_button(nullptr, "Relative move counter clockwise (-)", ":resource/zoom-out.png", "min-width: 15px");
	row->addWidget(m_dome_ccw_button);
	connect(m_dome_ccw_button, &QToolButton::clicked, this, &ImagerWindow::on_dome_ccw_move);
	m_dome_cw_button = tool_button(nullptr, "Relative move clockwise (+)", ":resource/zoom-in.png", "min-width: 15px");
	row->addWidget(m_dome_cw_button);
	connect(m_dome_cw_button, &QToolButton::clicked, this, &ImagerWindow::on_dome_cw_move);
	controls->addSpacing(10);
	// Starts "Not slaved", the same text the slaving reset restores.
	m_dome_slaving_status_label = led_label("<img src=\":resource/led-grey.png\"> Not slaved");
	controls->addWidget(m_dome_slaving_status_label);
	m_dome_slaving_cbox = check("Slave to mount", "Keep the dome slit on the telescope");
	controls->addWidget(m_dome_slaving_cbox);
	connect(m_dome_slaving_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_dome_slaving);
	// No dome known yet (the UI-update signals are not connected this early).
	m_dome_view->set_dome_type(2);
	// A 1.5 m dome with no pivot offsets and the shutter fully open, as type 2 (shells without
	// rotation); these are the same values update_dome_view_type emits when nothing is known.
	m_dome_view->set_dome_dimensions(1.5, 1.5, 0, 0, 0, 0);
	m_dome_view->set_dome_azimuth(0);
	m_dome_view->set_dome_shutter(1.0);
}

// Sets the dial's pointer, then starts or stops its motion display from the property's busy state.
// The null check covers signals that arrive before the page exists, and every forwarding slot
// below repeats it.
void ImagerWindow::on_set_rotator_position(double angle, bool busy) {
	if (!m_rotator_view)
		return;
	m_rotator_view->set_rotator_position(angle);
	if (busy)
		m_rotator_view->start_rotator_motion();
	else
		m_rotator_view->stop_rotator_motion();
}

// Moves only the target marker; whether the marker is shown is set separately.
void ImagerWindow::on_set_rotator_target(double angle) {
	if (m_rotator_view)
		m_rotator_view->set_rotator_target(angle);
}

void ImagerWindow::on_set_rotator_target_visible(bool visible) {
	if (m_rotator_view)
		m_rotator_view->set_rotator_target_visible(visible);
}

void ImagerWindow::on_set_rotator_pick_enabled(bool enabled) {
	if (m_rotator_view)
		m_rotator_view->set_rotator_pick_enabled(enabled);
}

// The dial's allowed range, taken from the position item's min and max; the reset sets it back to
// 0 to 360.
void ImagerWindow::on_set_rotator_limits(double minimum, double maximum) {
	if (m_rotator_view)
		m_rotator_view->set_rotator_limits(minimum, maximum);
}

void ImagerWindow::on_set_rotator_reversed(bool reversed) {
	if (m_rotator_view)
		m_rotator_view->set_rotator_reversed(reversed);
}

void ImagerWindow::on_set_dome_type(int type) {
	if (m_dome_view)
		m_dome_view->set_dome_type(type);
}

// Passes the six DOME_DIMENSION values through in the updater's order; a radius of 0 or less means
// the dome has no dimensions.
void ImagerWindow::on_set_dome_dimensions(double radius, double shutter_width, double offset_ns, double offset_ew, double offset_vertical, double ota_offset) {
	if (m_dome_view)
		m_dome_view->set_dome_dimensions(radius, shutter_width, offset_ns, offset_ew, offset_vertical, ota_offset);
}

void ImagerWindow::on_set_dome_azimuth(double azimuth, bool busy) {
	if (!m_dome_view)
		return;
	m_dome_view->set_dome_azimuth(azimuth);
	if (busy)
		m_dome_view->start_azimuth_motion();
	else
		m_dome_view->stop_azimuth_motion();
}

// The position runs from 0 (closed) to 1 (open); the shutter updater and the reset send only 0 or
// 1.
void ImagerWindow::on_set_dome_shutter(double position, bool busy) {
	if (!m_dome_view)
		return;
	m_dome_view->set_dome_shutter(position);
	if (busy)
		m_dome_view->start_shutter_motion();
	else
		m_dome_view->stop_shutter_motion();
}

void ImagerWindow::on_set_dome_telescope(double azimuth, double altitude) {
	if (m_dome_view)
		m_dome_view->set_dome_telescope(azimuth, altitude);
}

void ImagerWindow::on_set_dome_side_of_pier(int side) {
	if (m_dome_view)
		m_dome_view->set_dome_side_of_pier(side);
}

void ImagerWindow::on_set_dome_latitude(double latitude) {
	if (m_dome_view)
		m_dome_view->set_dome_latitude(latitude);
}

// Sends the aperture first, then the tube length, both as update_dome_optics computed them (item
// values divided by 100).
void ImagerWindow::on_set_dome_optics(double aperture, double tube_length) {
	if (!m_dome_view)
		return;
	m_dome_view->set_dome_aperture(aperture);
	m_dome_view->set_dome_tube_length(tube_length);
}
