// PlateSolverWindow, Hints tab: the widgets, the SolverHints record they make
// and the "hints/" keys of the solver settings file.
#include "plate_solver_window.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>

#include "indigo_base.h"

// Puts the title in column 0 and the widget in column 1, then moves to the next row.
void PlateSolverWindow::add_grid_row(QGridLayout *grid, int *row, const QString &title, QWidget *widget) {
	grid->addWidget(new QLabel(title), *row, 0);
	grid->addWidget(widget, *row, 1);
	(*row)++;
}

// Sets the object name and, if given, the tool tip, and returns the box so a creation can be
// written in one line.
template <typename Box> static Box *named(Box *box, const char *name, const QString &tip = QString()) {
	box->setObjectName(name);
	if (!tip.isEmpty())
		box->setToolTip(tip);
	return box;
}

QWidget *PlateSolverWindow::create_hints_tab() {
	QWidget *page = new QWidget();
	QGridLayout *grid = new QGridLayout(page);
	grid->setColumnStretch(1, 1);
	grid->setColumnStretch(2, 1);
	ra_edit = named(new QLineEdit(), "hint_ra");
	ra_edit->setPlaceholderText("hh:mm:ss");
	dec_edit = named(new QLineEdit(), "hint_dec");
	dec_edit->setPlaceholderText("dd:mm:ss");
	// A radius of 0 is shown as the special text, "Blind".
	radius_spin = named(new QDoubleSpinBox(), "hint_radius", tr("Search around RA and Dec, blind searches the whole sky"));
	radius_spin->setRange(0, 360);
	radius_spin->setDecimals(1);
	radius_spin->setSuffix(QString::fromUtf8("°"));
	radius_spin->setSpecialValueText(tr("Blind"));
	epoch_combo = named(new QComboBox(), "hint_epoch", tr("Epoch of RA and Dec above and of the solution"));
	// The item data is the epoch; 0 means JNow, which the solve tab reads from result.epoch == 0.
	epoch_combo->addItem("J2000", 2000.0);
	epoch_combo->addItem("JNow", 0.0);
	scale_spin = named(new QDoubleSpinBox(), "hint_scale", tr("Tries the index fitting the field first"));
	// Arcseconds per pixel; 0 is shown as "Unknown".
	scale_spin->setRange(0, 18000);
	scale_spin->setDecimals(2);
	scale_spin->setSuffix(" \"/px");
	scale_spin->setSpecialValueText(tr("Unknown"));
	parity_combo = named(new QComboBox(), "hint_parity");
	parity_combo->addItem(tr("Any"), 0.0);
	// The parity data is 0 for Any, -1 for Normal and 1 for Mirrored; current_hints casts it to an
	// integer.
	parity_combo->addItem(tr("Normal"), -1.0);
	parity_combo->addItem(tr("Mirrored"), 1.0);
	downsample_spin = named(new QSpinBox(), "hint_downsample");
	downsample_spin->setRange(1, 16);
	depth_spin = named(new QSpinBox(), "hint_depth", tr("Tries the brightest stars first, then all detected stars"));
	depth_spin->setRange(0, 1000);
	depth_spin->setSpecialValueText(tr("Auto"));
	cpu_limit_spin = named(new QSpinBox(), "hint_cpu_limit");
	cpu_limit_spin->setRange(0, 600);
	cpu_limit_spin->setSuffix(" s");
	cpu_limit_spin->setSpecialValueText(tr("None"));

	int row = 0;
	add_grid_row(grid, &row, tr("Radius:"), radius_spin);
	// The Dec edit goes into column 2 of the RA row, so it is added before add_grid_row moves past
	// that row.
	grid->addWidget(dec_edit, row, 2);
	add_grid_row(grid, &row, tr("RA / Dec:"), ra_edit);
	add_grid_row(grid, &row, tr("Epoch:"), epoch_combo);
	add_grid_row(grid, &row, tr("Pixel scale:"), scale_spin);
	add_grid_row(grid, &row, tr("Parity:"), parity_combo);
	add_grid_row(grid, &row, tr("Downsample:"), downsample_spin);
	add_grid_row(grid, &row, tr("Depth:"), depth_spin);
	add_grid_row(grid, &row, tr("Time limit:"), cpu_limit_spin);
	grid->setRowStretch(row, 1);

	// Every finished edit writes all the hints to the settings file.
	for (QLineEdit *edit : { ra_edit, dec_edit })
		connect(edit, &QLineEdit::editingFinished, this, &PlateSolverWindow::on_hints_edited);
	for (QAbstractSpinBox *spin : std::initializer_list<QAbstractSpinBox *> { radius_spin, scale_spin, downsample_spin, depth_spin, cpu_limit_spin })
		connect(spin, &QAbstractSpinBox::editingFinished, this, &PlateSolverWindow::on_hints_edited);
	for (QComboBox *combo : { epoch_combo, parity_combo })
		connect(combo, QOverload<int>::of(&QComboBox::activated), this, &PlateSolverWindow::on_hints_edited);
	return page;
}

SolverHints PlateSolverWindow::current_hints() const {
	SolverHints hints = {};
	hints.radius = radius_spin->value();
	// RA and Dec are kept as the numbers indigo_stod gives for the typed text.
	hints.ra = indigo_stod(ra_edit->text().toUtf8().constData());
	hints.dec = indigo_stod(dec_edit->text().toUtf8().constData());
	hints.epoch = epoch_combo->currentData().toDouble();
	// Arcseconds per pixel to degrees per pixel; 1.5 becomes about 0.000417.
	hints.scale = scale_spin->value() / 3600;
	hints.parity = (int32_t)parity_combo->currentData().toDouble();
	hints.downsample = downsample_spin->value();
	hints.depth = depth_spin->value();
	hints.cpu_limit = cpu_limit_spin->value();
	return hints;
}

// Rewrites every hints key on each edit, so the file always holds a complete set.
void PlateSolverWindow::on_hints_edited() {
	const SolverHints hints = current_hints();
	QSettings settings(solver_settings_path(), QSettings::IniFormat);
	settings.setValue("hints/radius", hints.radius);
	settings.setValue("hints/ra", hints.ra);
	settings.setValue("hints/dec", hints.dec);
	settings.setValue("hints/epoch", hints.epoch);
	settings.setValue("hints/scale", hints.scale);
	settings.setValue("hints/parity", hints.parity);
	settings.setValue("hints/downsample", hints.downsample);
	settings.setValue("hints/depth", hints.depth);
	settings.setValue("hints/cpu_limit", hints.cpu_limit);
}

// The defaults are a blind search, J2000, an unknown scale, downsample 2, automatic depth and a
// 180 s time limit.
void PlateSolverWindow::load_solver_settings() {
	QSettings settings(solver_settings_path(), QSettings::IniFormat);
	radius_spin->setValue(settings.value("hints/radius", 0.0).toDouble());
	ra_edit->setText(indigo_dtos(settings.value("hints/ra", 0.0).toDouble(), "%02d:%02d:%05.2f"));
	dec_edit->setText(indigo_dtos(settings.value("hints/dec", 0.0).toDouble(), "%+03d:%02d:%04.1f"));
	// A stored epoch of 0 selects JNow at index 1; any other value selects J2000.
	epoch_combo->setCurrentIndex(settings.value("hints/epoch", 2000.0).toDouble() == 0 ? 1 : 0);
	// The stored degrees per pixel are turned back into arcseconds per pixel.
	scale_spin->setValue(settings.value("hints/scale", 0.0).toDouble() * 3600);
	const int parity = settings.value("hints/parity", 0).toInt();
	// Only the sign of the stored parity picks the row.
	parity_combo->setCurrentIndex(parity < 0 ? 1 : parity > 0 ? 2 : 0);
	downsample_spin->setValue(settings.value("hints/downsample", 2).toInt());
	depth_spin->setValue(settings.value("hints/depth", 0).toInt());
	cpu_limit_spin->setValue(settings.value("hints/cpu_limit", 180).toInt());
	// Each index is used only when its id is in the saved list, matched case-sensitively; ids not
	// in the list are set unused.
	const QStringList used = settings.value("indexes/used").toStringList();
	for (const SolverIndex &index : engine->indexes())
		engine->set_index_used(index.id, used.contains(index.id, Qt::CaseSensitive));
}
