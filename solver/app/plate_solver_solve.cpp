// PlateSolverWindow, Solve tab: starting and aborting a solve, the result rows,
// the solution written into the shown image, the clipboard and the .wcs file.
#include "plate_solver_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog_overlay.h"
#include "imageviewer.h"
#include "indigo_base.h"
#include "wcs_file.h"

// Key and row title of each result row, in display order.
static const struct {
	// The key is used in the label's object name ("result_RA"), for lookup in result_labels, and
	// as the name in the copied solution.
	const char *key;
	const char *title;
} RESULT_ROWS[] = {
	{ "RA", QT_TRANSLATE_NOOP("PlateSolverWindow", "RA:") },
	{ "DEC", QT_TRANSLATE_NOOP("PlateSolverWindow", "Dec:") },
	{ "EPOCH", QT_TRANSLATE_NOOP("PlateSolverWindow", "Epoch:") },
	{ "ANGLE", QT_TRANSLATE_NOOP("PlateSolverWindow", "Angle:") },
	{ "FIELD", QT_TRANSLATE_NOOP("PlateSolverWindow", "Field:") },
	{ "SCALE", QT_TRANSLATE_NOOP("PlateSolverWindow", "Scale:") },
	{ "PARITY", QT_TRANSLATE_NOOP("PlateSolverWindow", "Parity:") },
	{ "INDEX", QT_TRANSLATE_NOOP("PlateSolverWindow", "Index:") },
};

static QPushButton *make_button(const QString &text, const char *name, const QString &tip) {
	QPushButton *button = new QPushButton(text);
	button->setObjectName(name);
	if (!tip.isEmpty())
		button->setToolTip(tip);
	return button;
}

QWidget *PlateSolverWindow::create_solve_tab() {
	QWidget *page = new QWidget();
	QVBoxLayout *layout = new QVBoxLayout(page);
	layout->setSpacing(8);
	QHBoxLayout *buttons = new QHBoxLayout();
	solve_button = make_button(tr("Solve Image"), "solve_button", QString());
	abort_button = make_button(tr("Abort"), "abort_button", QString());
	connect(solve_button, &QPushButton::clicked, this, &PlateSolverWindow::on_solve_clicked);
	connect(abort_button, &QPushButton::clicked, this, &PlateSolverWindow::on_abort_clicked);
	buttons->addWidget(solve_button);
	buttons->addWidget(abort_button);
	layout->addLayout(buttons);
	index_warning = new QLabel();
	index_warning->setObjectName("index_warning");
	index_warning->setWordWrap(true);
	index_warning->setStyleSheet("color: #E0A000;");
	layout->addWidget(index_warning);

	QHBoxLayout *boxes = new QHBoxLayout();
	show_deep_sky_box = new QCheckBox(tr("Deep sky"));
	show_deep_sky_box->setObjectName("show_deep_sky");
	show_deep_sky_box->setToolTip(tr("Show the deep sky objects on a solved image"));
	show_deep_sky_box->setChecked(viewer_config.show_deep_sky);
	show_stars_box = new QCheckBox(tr("Stars"));
	show_stars_box->setObjectName("show_stars");
	show_stars_box->setToolTip(tr("Show the brightest stars on a solved image"));
	show_stars_box->setChecked(viewer_config.show_stars);
	connect(show_deep_sky_box, &QCheckBox::toggled, this, &PlateSolverWindow::on_show_deep_sky);
	connect(show_stars_box, &QCheckBox::toggled, this, &PlateSolverWindow::on_show_stars);
	boxes->addWidget(show_deep_sky_box);
	boxes->addWidget(show_stars_box);
	layout->addLayout(boxes);

	QGroupBox *group = new QGroupBox(tr("Solution"));
	QFormLayout *form = new QFormLayout(group);
	QHBoxLayout *status = new QHBoxLayout();
	status->setSpacing(6);
	led_label = new QLabel();
	led_label->setObjectName("led_label");
	file_label = new QLabel();
	file_label->setObjectName("file_label");
	status->addWidget(led_label);
	status->addWidget(file_label, 1);
	form->addRow(status);
	// Each value shows "-" until a solve succeeds. result_labels finds a label by key, while
	// result_rows keeps the display order for copying.
	for (const auto &row : RESULT_ROWS) {
		QLabel *value = new QLabel("-");
		value->setObjectName(QString("result_") + row.key);
		value->setTextInteractionFlags(Qt::TextSelectableByMouse);
		result_labels.insert(row.key, value);
		result_rows.append(qMakePair(QString(row.key), value));
		// tr translates the titles that QT_TRANSLATE_NOOP marked under the PlateSolverWindow
		// context.
		form->addRow(tr(row.title), value);
	}
	QHBoxLayout *actions = new QHBoxLayout();
	actions->setContentsMargins(0, 12, 0, 0);
	copy_coordinates_button = make_button(tr("Copy Coordinates"), "copy_coordinates_button", tr("Copy RA and Dec of the image center to the clipboard"));
	copy_solution_button = make_button(tr("Copy Solution"), "copy_solution_button", tr("Copy the whole solution to the clipboard"));
	save_wcs_button = make_button(tr("Save WCS"), "save_wcs_button", tr("Save the solution next to the image as a .wcs file holding a FITS header"));
	connect(copy_coordinates_button, &QPushButton::clicked, this, &PlateSolverWindow::on_copy_coordinates_clicked);
	connect(copy_solution_button, &QPushButton::clicked, this, &PlateSolverWindow::on_copy_solution_clicked);
	connect(save_wcs_button, &QPushButton::clicked, this, &PlateSolverWindow::on_save_wcs_clicked);
	actions->addWidget(copy_coordinates_button);
	actions->addWidget(copy_solution_button);
	actions->addWidget(save_wcs_button);
	form->addRow(actions);
	layout->addWidget(group);
	layout->addStretch(1);
	return page;
}

void PlateSolverWindow::set_led(const QString &colour) {
	// The colour name is also stored as the "led" property, so the current state can be read from
	// the widget.
	led_label->setPixmap(QPixmap(QString(":resource/led-%1.png").arg(colour)));
	led_label->setProperty("led", colour);
}

void PlateSolverWindow::show_file_name(QLabel *label, const QString &path) {
	const QString name = QFileInfo(path).fileName();
	// The name is elided in the middle to fit 270 pixels, and the tool tip holds the full path.
	label->setText(label->fontMetrics().elidedText(name, Qt::ElideMiddle, 270));
	label->setToolTip(path);
}

// Returns the tab to its unsolved state, with a grey LED and the solution buttons disabled.
void PlateSolverWindow::clear_solution_labels() {
	for (QLabel *value : result_labels)
		value->setText("-");
	set_led("grey");
	show_file_name(file_label, current_file);
	copy_coordinates_button->setEnabled(false);
	copy_solution_button->setEnabled(false);
	save_wcs_button->setEnabled(false);
}

// ---- solving -------------------------------------------------------------------------

void PlateSolverWindow::on_solve_clicked() {
	// When defer_while_busy returns true, this call stops here, and the lambda given to it repeats
	// the call.
	if (defer_while_busy([this]() { on_solve_clicked(); }))
		return;
	if (current_file.isEmpty() || !file_data_usable())
		return;
	// Saves the hints first, so the settings file holds the ones this solve uses.
	on_hints_edited();
	// The file is remembered apart from current_file, which may change while the solve runs; the
	// result is tied to it.
	solving_file = current_file;
	log_message(tr("Solving %1").arg(QFileInfo(solving_file).fileName()));
	const QString path = QString::fromUtf8(image_path);
	const int dot = path.lastIndexOf('.');
	// The extension keeps its dot: "/a/b.fits" gives ".fits", and a path with no dot gives an
	// empty string.
	const QString extension = dot >= 0 ? path.mid(dot) : QString();
	// A false return means the engine did not start the solve and reports itself busy.
	if (engine->solve((const unsigned char *)file_data, file_size, extension, current_hints())) {
		clear_solution_labels();
		set_led("orange");
		show_file_name(file_label, solving_file);
	} else {
		log_message(tr("The solver is busy"));
	}
	update_solve_controls();
}

void PlateSolverWindow::on_abort_clicked() {
	engine->abort();
}

void PlateSolverWindow::on_solve_finished(bool ok, SolverSolution result, QString message) {
	// The values are captured by copy so a deferred call still has them.
	if (defer_while_busy([this, ok, result, message]() { on_solve_finished(ok, result, message); }))
		return;
	if (!message.isEmpty())
		log_message(message);
	if (ok) {
		result_labels["RA"]->setText(indigo_dtos(result.ra, "%02d:%02d:%05.2f"));
		result_labels["DEC"]->setText(indigo_dtos(result.dec, "%+03d:%02d:%04.1f"));
		// An epoch of 0 stands for JNow.
		result_labels["EPOCH"]->setText(result.epoch == 0 ? "JNow" : "J2000");
		result_labels["ANGLE"]->setText(QString::fromUtf8("%1°").arg(result.angle, 0, 'f', 2));
		result_labels["FIELD"]->setText(QString::fromUtf8("%1° x %2°").arg(result.field_width, 0, 'f', 3).arg(result.field_height, 0, 'f', 3));
		// Degrees per pixel to arcseconds per pixel.
		result_labels["SCALE"]->setText(QString("%1 \"/px").arg(result.scale * 3600, 0, 'f', 3));
		result_labels["PARITY"]->setText(result.parity < 0 ? tr("Normal") : tr("Mirrored"));
		result_labels["INDEX"]->setText(QString::fromUtf8("%1°").arg((double)result.index_scale, 0, 'g', 3));
		set_led("green");
		show_file_name(file_label, solving_file);
		// The solution_* fields are what apply_solution_wcs writes into the image.
		solution_file = solving_file;
		solution_ra = result.ra;
		solution_dec = result.dec;
		solution_angle = result.angle;
		solution_scale = result.scale;
		solution_parity = result.parity;
		solved = true;
		solution_jnow = result.epoch == 0;
		copy_coordinates_button->setEnabled(true);
		copy_solution_button->setEnabled(true);
		save_wcs_button->setEnabled(true);
		solution = result;
		apply_solution_wcs();
	} else {
		clear_solution_labels();
		set_led("red");
		show_file_name(file_label, solving_file);
		// A failure removes the WCS only when the stored solution belongs to the file just tried;
		// a solution of another file is kept.
		if (solved && solution_file == solving_file)
			clear_solution_wcs();
	}
	update_solve_controls();
}

void PlateSolverWindow::on_image_changed() {
	// A new image starts unsolved, so the overlay is redrawn without a solution.
	solved = false;
	update_overlay();
	// The file name is empty when there is no preview or no data.
	current_file = preview && file_data && file_size ? QString::fromUtf8(image_path) : QString();
	// While a solve runs, its labels and orange LED are kept.
	if (!engine->is_solving())
		clear_solution_labels();
	update_solve_controls();
}

// ---- the solution on the shown image --------------------------------------------------

// The shown image may be replaced while the window is busy: the solution is
// put on it afterwards.
void PlateSolverWindow::apply_solution_wcs() {
	if (defer_while_busy([this]() { apply_solution_wcs(); }))
		return;
	// Writes the solution only when the shown image is the solved file and not a stack.
	if (solved && !showing_stack && preview && QString::fromUtf8(image_path) == solution_file) {
		// The solution RA is in hours and the block's is in degrees: 5.5 h becomes 82.5.
		preview->m_wcs.ra = 15 * solution_ra;
		preview->m_wcs.dec = solution_dec;
		preview->m_wcs.telescope_ra = 15 * solution_ra;
		preview->m_wcs.telescope_dec = solution_dec;
		// The block's angle belongs to the frame of its centre: a JNow centre
		// gets the fitted (J2000) angle turned into the frame of date.
		preview->m_wcs.angle = solution_angle + (solution_jnow ? jnow_frame_rotation(solution.j2000_ra, solution.j2000_dec) : 0);
		preview->m_wcs.parity = solution_parity;
		preview->m_wcs.scale = solution_scale;
		// Set again so the viewer picks up the new WCS.
		viewer->setImage(*preview);
	}
	update_overlay();
}

void PlateSolverWindow::clear_solution_wcs() {
	solved = false;
	if (!showing_stack && preview && QString::fromUtf8(image_path) == solution_file) {
		// A default block replaces the solution on the shown image.
		preview->m_wcs = preview_wcs();
		viewer->setImage(*preview);
	}
	update_overlay();
}

// ---- clipboard and .wcs file ---------------------------------------------------------------

void PlateSolverWindow::on_copy_coordinates_clicked() {
	// Copies the texts exactly as shown in the labels.
	QApplication::clipboard()->setText(QString("%1 %2").arg(result_labels["RA"]->text(), result_labels["DEC"]->text()));
	log_message(tr("Coordinates copied to the clipboard"));
}

void PlateSolverWindow::on_copy_solution_clicked() {
	QStringList lines;
	lines << QString("Image: %1").arg(QFileInfo(solution_file).fileName());
	// One line per result row, in display order, using the key as its name.
	for (const auto &row : result_rows)
		lines << QString("%1 %2").arg(row.first, row.second->text());
	QApplication::clipboard()->setText(lines.join("\n"));
	log_message(tr("Solution copied to the clipboard"));
}

void PlateSolverWindow::on_save_wcs_clicked() {
	const QString path = wcs_file_path(solution_file);
	const QString native = QDir::toNativeSeparators(path);
	// An existing file is replaced only after a yes; a no is logged and nothing is written.
	if (QFileInfo::exists(path) && !ask_yes_no(this, tr("Save WCS"), tr("%1 already exists.\nDo you want to replace it?").arg(native))) {
		log_message(tr("Solution not saved, %1 exists").arg(native));
		return;
	}
	QString error;
	// save_wcs_file reports the reason for a failure through error, which goes to the log.
	if (save_wcs_file(path, solution, QFileInfo(solution_file).fileName(), &error))
		log_message(tr("Solution saved to %1").arg(native));
	else
		log_message(tr("Failed to save %1: %2").arg(native, error));
}
