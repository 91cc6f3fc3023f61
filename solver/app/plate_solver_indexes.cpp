// PlateSolverWindow, Indexes tab: one box per index to install or delete it,
// one per installed index to use it, the progress of a download and the folder.
#include "plate_solver_window.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

// use_layout starts with no_index_label, so update_indexes inserts the use boxes after it.
QWidget *PlateSolverWindow::create_indexes_tab() {
	QWidget *page = new QWidget();
	QVBoxLayout *layout = new QVBoxLayout(page);
	layout->setSpacing(8);
	QLabel *intro = new QLabel(tr("Checking an index downloads it, clearing it deletes the file. Use the index whose scale is nearest to 0.7 x the size of the frame."));
	intro->setWordWrap(true);
	layout->addWidget(intro);
	QGroupBox *installed = new QGroupBox(tr("Installed indexes"));
	installed_layout = new QVBoxLayout(installed);
	layout->addWidget(installed);
	QGroupBox *use = new QGroupBox(tr("Use indexes"));
	use_layout = new QVBoxLayout(use);
	no_index_label = new QLabel(tr("No index installed, check one above to download it."));
	no_index_label->setObjectName("no_index_label");
	no_index_label->setWordWrap(true);
	use_layout->addWidget(no_index_label);
	layout->addWidget(use);
	download_status = new QLabel();
	download_status->setObjectName("download_status");
	download_status->setWordWrap(true);
	layout->addWidget(download_status);
	download_progress = new QProgressBar();
	download_progress->setObjectName("download_progress");
	// The bar shows percent.
	download_progress->setRange(0, 100);
	download_progress->hide();
	layout->addWidget(download_progress);
	abort_download_button = new QPushButton(tr("Abort Download"));
	abort_download_button->setObjectName("abort_download_button");
	abort_download_button->hide();
	connect(abort_download_button, &QPushButton::clicked, this, &PlateSolverWindow::on_abort_clicked);
	layout->addWidget(abort_download_button);
	QLabel *folder = new QLabel(tr("Folder: %1").arg(QDir::toNativeSeparators(engine->folder())));
	folder->setWordWrap(true);
	folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
	layout->addWidget(folder);
	layout->addStretch(1);
	return page;
}

// Brings the widgets in line with the engine's index list. Boxes are made on first sight and kept
// by id in index_boxes and use_boxes; later calls only update their checks.
void PlateSolverWindow::update_indexes() {
	for (const SolverIndex &index : engine->indexes()) {
		QCheckBox *box = index_boxes.value(index.id);
		if (!box) {
			box = new QCheckBox(index.label_with_size);
			box->setObjectName(index.id);
			installed_layout->addWidget(box);
			index_boxes.insert(index.id, box);
			const QString id = index.id;
			// The id is captured by value so the slot keeps its own copy.
			connect(box, &QCheckBox::clicked, this, [this, id](bool checked) { on_index_toggled(id, checked); });
		}
		box->blockSignals(true);
		// Re-synced on each call, so a refused delete or a failed change shows the engine's state
		// of wanted.
		box->setChecked(index.wanted);
		box->blockSignals(false);
		QCheckBox *use = use_boxes.value(index.id);
		if (index.installed) {
			if (!use) {
				use = new QCheckBox(index.label);
				use->setObjectName("use_" + index.id);
				use_boxes.insert(index.id, use);
				// The box's place after no_index_label follows the position of its id in
				// use_boxes.keys().
				use_layout->insertWidget(1 + use_boxes.keys().indexOf(index.id), use);
				connect(use, &QCheckBox::clicked, this, &PlateSolverWindow::on_use_index_toggled);
			}
			use->blockSignals(true);
			use->setChecked(index.used);
			use->blockSignals(false);
		} else if (use) {
			use_boxes.remove(index.id);
			delete use;
		}
	}
	// The hint shows only while no index is installed.
	no_index_label->setVisible(use_boxes.isEmpty());
	save_used_indexes();
	download_progress->setVisible(engine->is_downloading());
	abort_download_button->setVisible(engine->is_downloading());
	if (engine->is_downloading()) {
		// The timer refreshes the progress; the direct call shows it at once instead of after the
		// first tick.
		download_timer->start();
		on_download_timer();
	} else {
		download_timer->stop();
		// Once the download ends, the status either reports a failed change or becomes empty.
		download_status->setText(engine->last_change_failed() ? tr("The last index change failed, see the log.") : QString());
	}
	update_solve_controls();
}

void PlateSolverWindow::on_index_toggled(QString name, bool checked) {
	QCheckBox *box = index_boxes.value(name);
	if (!box)
		return;
	// Clearing a box deletes the index only after a yes; on a no, the box is re-checked and the
	// engine is left unchanged. Checking a box starts the download without asking.
	if (!checked && !ask_yes_no(this, tr("Delete index"), tr("Delete index %1?\nIt has to be downloaded again to use it.").arg(box->text()))) {
		box->setChecked(true);
		return;
	}
	engine->set_index_wanted(name, checked);
}

void PlateSolverWindow::on_use_index_toggled() {
	// Pushes the state of every use box, not just the one clicked, then saves the used list.
	for (auto it = use_boxes.constBegin(); it != use_boxes.constEnd(); ++it)
		engine->set_index_used(it.key(), it.value()->isChecked());
	save_used_indexes();
	update_solve_controls();
}

void PlateSolverWindow::save_used_indexes() {
	QStringList used;
	// Only indexes that are both installed and used are saved.
	for (const SolverIndex &index : engine->indexes())
		if (index.installed && index.used)
			used << index.id;
	QSettings settings(solver_settings_path(), QSettings::IniFormat);
	// An empty list is an empty value (QSettings would write "@Invalid()").
	if (used.isEmpty())
		settings.setValue("indexes/used", QString(""));
	else
		settings.setValue("indexes/used", used);
}

void PlateSolverWindow::on_download_timer() {
	const int done = engine->downloaded_mb(), total = engine->download_total_mb();
	download_status->setText(tr("Downloading %1: %2 of %3 MB").arg(engine->download_name()).arg(done).arg(total));
	// The product is computed in 64 bits so large sizes cannot overflow, and it is capped at 100;
	// a total of 0 shows 0. For example, 350 of 1400 MB gives 25.
	download_progress->setValue(total > 0 ? qMin(100, (int)((qint64)done * 100 / total)) : 0);
}
