// The telescope tab's "Solver" page (solver-assisted pointing) and "Polar
// align" page, and the polar-error overlay the window puts over the imager
// viewer while "Polar align" is shown.
#include "imager_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>

#include "imageviewer.h"
#include "polar_alignment_widget.h"

namespace {

// Starting markup of every status label; reset_polar_widgets writes the same markup back when the
// state property is deleted.
const char *const led_idle = "<img src=\":resource/led-grey.png\"> Idle";

// Rich text is set explicitly so the <img> tag shows as the LED picture, rather than relying on
// Qt's format detection.
QLabel *led_label() {
	QLabel *label = new QLabel(led_idle);
	label->setTextFormat(Qt::RichText);
	return label;
}

QPushButton *push_button(const char *text, const char *style, const char *icon, const char *name) {
	QPushButton *button = new QPushButton(text);
	button->setStyleSheet(style);
	button->setIcon(QIcon(icon));
	button->setObjectName(name);
	return button;
}

// Seconds from 0 to 10000 with three decimals, starting at 1 and disabled; reset_polar_widgets
// disables the polar one again when the settings property goes.
QDoubleSpinBox *exposure_box(const char *name) {
	QDoubleSpinBox *box = new QDoubleSpinBox;
	box->setDecimals(3);
	box->setRange(0, 10000);
	box->setValue(1);
	box->setEnabled(false);
	box->setObjectName(name);
	return box;
}

// Returns a new row widget and hands its horizontal layout back through the out-parameter; the row
// owns the layout, and the margin applies to all four sides.
QWidget *row_widget(QHBoxLayout **layout, int margin) {
	QWidget *row = new QWidget;
	*layout = new QHBoxLayout(row);
	(*layout)->setContentsMargins(margin, margin, margin, margin);
	return row;
}

QLabel *caption(const char *name) {
	QLabel *label = new QLabel;
	label->setStyleSheet("QLabel { font-weight: bold; }");
	label->setObjectName(name);
	return label;
}

}

// The page must already carry a QGridLayout, since the cast is unchecked. Rows are 0 status, 1
// source, 2 exposure, 3 spacer, 4 Precise Goto and 5 the row of Solve buttons.
void ImagerWindow::create_telescope_solver_page(QFrame *page) {
	QGridLayout *grid = static_cast<QGridLayout *>(page->layout());
	m_solver_peers.status = led_label();
	m_solver_peers.status->setObjectName("mount_solver_status_label");
	grid->addWidget(m_solver_peers.status, 0, 0);
	grid->addWidget(new QLabel("Image source:"), 1, 0);
	m_solver_peers.pointing_source = new QComboBox;
	m_solver_peers.pointing_source->setObjectName("image_source2_select");
	grid->addWidget(m_solver_peers.pointing_source, 1, 2);
	grid->addWidget(new QLabel("Exposure time (s):"), 2, 0);
	m_solver_peers.pointing_exposure = exposure_box("mount_solver_exposure");
	grid->addWidget(m_solver_peers.pointing_exposure, 2, 2, 1, 2);
	grid->addItem(new QSpacerItem(1, 10), 3, 0);
	m_solver_peers.precise_goto = push_button("Precise Goto", "min-width: 30px", ":resource/play.png", "mount_precise_goto_button");
	m_solver_peers.precise_goto->setToolTip("Solver assisted goto: performs goto, solve and recenter");
	grid->addWidget(m_solver_peers.precise_goto, 4, 0, 1, 4);
	QHBoxLayout *row = nullptr;
	grid->addWidget(row_widget(&row, 0), 5, 0, 1, 4);
	m_solver_peers.solve_and_center = push_button("Solve && Center", "min-width: 30px", ":resource/play.png", "mount_solve_and_center_button");
	m_solver_peers.solve_and_sync = push_button("Solve && Sync", "min-width: 30px", ":resource/calibrate.png", "mount_solve_and_sync_button");
	row->addWidget(m_solver_peers.solve_and_center);
	row->addWidget(m_solver_peers.solve_and_sync);
	// The solver tab loads solved coordinates into the header's target inputs.
	m_solver_peers.mount_ra = m_mount_ra_input;
	m_solver_peers.mount_dec = m_mount_dec_input;

	// activated fires only on a user's choice, not on setCurrentIndex, so filling the combo from
	// code does not reselect a source.
	connect(m_solver_peers.pointing_source, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_image_source2_selected);
	connect(m_solver_peers.precise_goto, &QPushButton::clicked, this, &ImagerWindow::on_mount_precise_goto);
	connect(m_solver_peers.solve_and_center, &QPushButton::clicked, this, &ImagerWindow::on_mount_solve_and_center);
	connect(m_solver_peers.solve_and_sync, &QPushButton::clicked, this, &ImagerWindow::on_mount_solve_and_sync);
}

void ImagerWindow::create_telescope_polar_page(QFrame *page) {
	QGridLayout *grid = static_cast<QGridLayout *>(page->layout());
	m_polar.status = led_label();
	m_polar.status->setObjectName("pa_status_label");
	grid->addWidget(m_polar.status, 0, 0);
	grid->addWidget(new QLabel("Image source:"), 1, 0);
	m_solver_peers.polar_source = new QComboBox;
	m_solver_peers.polar_source->setObjectName("image_source3_select");
	grid->addWidget(m_solver_peers.polar_source, 1, 2);
	grid->addWidget(new QLabel("Exposure time (s):"), 2, 0);
	m_polar.exposure = exposure_box("pa_exposure");
	grid->addWidget(m_polar.exposure, 2, 2);
	m_polar.refraction = new QCheckBox("Comp. AR");
	m_polar.refraction->setToolTip("Compensate for atmospheric refraction.\nSome mounts do it automatically, in this case it should be off.");
	// Enabled only when a settings property carrying a COMPENSATE_REFRACTION item arrives.
	m_polar.refraction->setEnabled(false);
	m_polar.refraction->setObjectName("pa_refraction_cbox");
	grid->addWidget(m_polar.refraction, 2, 3);
	grid->addWidget(new QLabel("Hour Angle move (°):"), 3, 0);
	m_polar.ha_move = new QDoubleSpinBox;
	m_polar.ha_move->setEnabled(false);
	m_polar.ha_move->setObjectName("pa_ha_move");
	grid->addWidget(m_polar.ha_move, 3, 2);
	grid->addItem(new QSpacerItem(1, 10), 4, 0);
	QHBoxLayout *row = nullptr;
	grid->addWidget(row_widget(&row, 0), 5, 0, 1, 4);
	m_solver_peers.pa_start = push_button("Start alignment", "min-width: 30px", ":resource/play.png", "pa_start_button");
	m_solver_peers.pa_recalculate = push_button("Recalculate error", "min-width: 30px", ":resource/calibrate.png", "pa_recalculate_button");
	m_polar.stop = push_button("Stop", "min-width: 15px", ":resource/stop.png", "pa_stop_button");
	// All three start disabled. The settings updater or a non-busy state update enables Start and
	// Recalculate, and polar_property enables Stop on any state define or change.
	for (QPushButton *b : { m_solver_peers.pa_start, m_solver_peers.pa_recalculate, m_polar.stop }) {
		b->setEnabled(false);
		row->addWidget(b);
	}
	grid->addItem(new QSpacerItem(1, 10), 6, 0);
	// Each entry holds a caption, the address of the member to fill and an object name; the loop
	// stores each new value label straight into m_polar.
	struct {
		const char *text;
		QLabel **value;
		const char *name;
	} errors[] = { { "Polar error:", &m_polar.total_error, "pa_total_error_label" }, { "Azimuth error:", &m_polar.az_error, "pa_az_error_label" },
		{ "Altitude error:", &m_polar.alt_error, "pa_alt_error_label" } };
	// Readouts take rows 7 to 9, below the spacer in row 6.
	int line = 7;
	for (auto &e : errors) {
		*e.value = caption(e.name);
		grid->addWidget(new QLabel(e.text), line, 0);
		grid->addWidget(*e.value, line++, 1, 1, 3);
	}

	connect(m_solver_peers.polar_source, QOverload<int>::of(&QComboBox::activated), this, &ImagerWindow::on_image_source3_selected);
	// valueChanged also fires on a programmatic setValue, so code that loads agent values into
	// these boxes reaches this slot as well unless it blocks signals.
	connect(m_polar.exposure, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ImagerWindow::on_mount_agent_set_pa_settings);
	connect(m_polar.ha_move, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ImagerWindow::on_mount_agent_set_pa_settings);
	// clicked is not emitted by setChecked, so checking the box from the agent's state sends
	// nothing back.
	connect(m_polar.refraction, &QCheckBox::clicked, this, &ImagerWindow::on_mount_agent_set_pa_refraction);
	connect(m_solver_peers.pa_start, &QPushButton::clicked, this, &ImagerWindow::on_mount_polar_align);
	connect(m_solver_peers.pa_recalculate, &QPushButton::clicked, this, &ImagerWindow::on_mount_recalculate_polar_error);
	connect(m_polar.stop, &QPushButton::clicked, this, &ImagerWindow::on_mount_polar_align_stop);
	if (m_telescope_pages)
		connect(m_telescope_pages, &QTabWidget::currentChanged, this, &ImagerWindow::onTelescopeSubTabChanged);
}

// The one overlay: a child of the imager viewer, hidden; it goes when the
// viewer goes, and the window's guarded pointer turns null then.
void ImagerWindow::create_polar_overlay() {
	// Needs the viewer as parent; a second call returns early so the connections below are made
	// only once.
	if (!m_imager_viewer || m_polar_overlay)
		return;
	m_polar_overlay = new PolarAlignmentWidget(m_imager_viewer);
	m_polar_overlay->setObjectName("polar_alignment_overlay");
	m_polar_overlay->setStyleSheet("background-color: rgba(0, 0, 0, 120);");
	m_polar_overlay->hide();
	// As a plain child of the viewer, the overlay has to be re-placed by hand on each resize or
	// show.
	connect(m_imager_viewer, &ImageViewer::viewerResized, this, &ImagerWindow::on_imager_viewer_resized);
	connect(m_imager_viewer, &ImageViewer::viewerShown, this, &ImagerWindow::on_imager_viewer_shown);
	// The main tabs hide it off the Telescope tab and show it again on it
	// while "Polar align" is the page shown.
	if (m_tools_tabbar)
		connect(m_tools_tabbar, &QTabWidget::currentChanged, this, [this]() { show_polar_alignment_overlay(polar_overlay_wanted()); });
}

// Null before create_polar_overlay has run or after the viewer has destroyed the overlay, so
// callers check it each time.
PolarAlignmentWidget *ImagerWindow::polar_overlay() const {
	return m_polar_overlay.data();
}

// Telescope tab current and its page "Polar align".
bool ImagerWindow::polar_overlay_wanted() const {
	// The page is matched by its tab text, not its index, so it must read exactly "Polar align";
	// index -1 (no page) yields false.
	if (!m_tools_tabbar || m_tools_tabbar->currentIndex() != 4 || !m_telescope_pages)
		return false;
	int page = m_telescope_pages->currentIndex();
	return page >= 0 && m_telescope_pages->tabText(page) == "Polar align";
}

void ImagerWindow::onTelescopeSubTabChanged(int index) {
	// Uses sender(), so it acts only as a slot of the sub-tab widget; an invalid index gives empty
	// tab text and hides the overlay.
	QTabWidget *pages = qobject_cast<QTabWidget *>(sender());
	if (!pages || !m_tools_tabbar || m_tools_tabbar->currentIndex() != 4)
		return;
	show_polar_alignment_overlay(pages->tabText(index) == "Polar align");
}

void ImagerWindow::show_polar_alignment_overlay(bool on) {
	// Hiding gives SNR mode back to the viewer; showing turns it off while the overlay lies over
	// the image.
	if (!m_polar_overlay || !m_imager_viewer)
		return;
	if (!on) {
		m_imager_viewer->enableSNRMode(true);
		m_polar_overlay->hide();
		return;
	}
	QRect area = m_imager_viewer->imageArea();
	// Centres a 380 x 240 box; QRect right() is inclusive, so right-left is width-1. For example,
	// width 1000 gives left = (999-379)/2 = 310, and the box spans 310..689, leaving 310 px on
	// each side. Narrower areas give a negative offset.
	int left = area.left() + (area.right() - area.left() - 379) / 2;
	int top = area.top() + (area.bottom() - area.top() - 239) / 2;
	m_polar_overlay->setGeometry(QRect(QPoint(left, top), QPoint(left + 379, top + 239)));
	// Clicks and drags go through to the viewer beneath.
	m_polar_overlay->setAttribute(Qt::WA_TransparentForMouseEvents, true);
	m_polar_overlay->set_opacity(0.5);
	m_polar_overlay->raise();
	m_imager_viewer->enableSNRMode(false);
	m_polar_overlay->show();
}

void ImagerWindow::on_imager_viewer_resized() {
	// Re-places only a visible overlay, so resizing while it is hidden does not show it.
	if (m_polar_overlay && m_polar_overlay->isVisible())
		show_polar_alignment_overlay(true);
}

void ImagerWindow::on_imager_viewer_shown() {
	on_imager_viewer_resized();
}

void ImagerWindow::set_polar_error(double azimuth_error, double altitude_error) {
	if (!m_polar_overlay)
		return;
	// The overlay takes altitude first, the reverse of this method's parameters; re-placing acts
	// only while the overlay is visible.
	m_polar_overlay->set_polar_error(altitude_error, azimuth_error);
	on_imager_viewer_resized();
}

void ImagerWindow::set_polar_error_valid(bool valid) {
	if (m_polar_overlay)
		m_polar_overlay->set_error_valid(valid);
}

void ImagerWindow::set_polar_accuracy_warning(bool warning) {
	if (m_polar_overlay)
		m_polar_overlay->set_accuracy_warning(warning);
}
