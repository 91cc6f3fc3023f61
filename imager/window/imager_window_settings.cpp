// The settings menu slots: each stores its field of the record, applies it
// where it can, writes the record and logs its name; and the File-menu
// actions behind the settings (save image, image output settings, service
// configurations, user guide).
#include "imager_window.h"

#include <string.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "filename_template_dialog.h"
#include "image_save.h"
#include "imageviewer.h"
#include "imager_config.h"

// The log shows plain text: the marker is the symbol alone.
#define SAVED_MARKER "●"

// The end of every settings slot: the whole record written, the slot named.
static void stored(const char *slot) {
	write_conf();
	indigo_debug("%s\n", slot);
}

void ImagerWindow::on_use_suffix_changed(bool status) {
	conf.use_host_suffix = status;
	stored(__FUNCTION__);
}

void ImagerWindow::on_use_system_locale_changed(bool status) {
	conf.use_system_locale = status;
	window_log(status ? "Locale specific decimal separator will be used on next application start"
	                  : "Dot decimal separator will be used on next application start", INDIGO_OK_STATE);
	stored(__FUNCTION__);
}

void ImagerWindow::on_restore_window_size_changed(bool status) {
	conf.restore_window_size = status;
	stored(__FUNCTION__);
}

void ImagerWindow::on_require_confirmtion(bool status) {
	conf.require_confirmation = status;
	stored(__FUNCTION__);
}

void ImagerWindow::on_save_noname_images_changed(bool status) {
	conf.save_noname_images = status;
	stored(__FUNCTION__);
}

void ImagerWindow::on_sound_notifications_nosound() {
	conf.sound_notification_level = 0;
	stored(__FUNCTION__);
}

void ImagerWindow::on_sound_notifications_warning() {
	conf.sound_notification_level = 2;
	stored(__FUNCTION__);
}

void ImagerWindow::on_sound_notifications_all() {
	conf.sound_notification_level = 3;
	stored(__FUNCTION__);
}

void ImagerWindow::on_antialias_view(bool status) {
	conf.antialias_view = status;
	m_imager_viewer->enableAntialiasing(status);
	stored(__FUNCTION__);
}

void ImagerWindow::on_antialias_guide_view(bool status) {
	conf.antialias_guide_view = status;
	m_guider_viewer->enableAntialiasing(status);
	stored(__FUNCTION__);
}

// The log pane moves between the window-wide layout and the one under the
// viewer, keeping its stretch.
void ImagerWindow::set_compact_layout(bool compact) {
	QVBoxLayout *normal = static_cast<QVBoxLayout *>(m_top_area->layout());
	QVBoxLayout *small = static_cast<QVBoxLayout *>(m_viewer_column->layout());
	QVBoxLayout *from = compact ? normal : small;
	QVBoxLayout *to = compact ? small : normal;
	if (from->indexOf(m_log) >= 0) {
		from->removeWidget(m_log);
		to->addWidget(m_log, 15);
	}
	normal->update();
	small->update();
	m_log->update();
	update();
}

void ImagerWindow::on_compact_window_layout_changed(bool status) {
	conf.compact_window_layout = status;
	set_compact_layout(status);
	stored(__FUNCTION__);
}

// The guider graph: stored, handed to the guide tab's plots and redrawn.
#define GUIDER_GRAPH_SLOT(slot, graph) \
	void ImagerWindow::slot() { \
		if (graph == 1 && guider_focal_length() <= 0) \
			window_log("Warning: Focal length of the guide scope not set, data will be displayed in pixels", INDIGO_OK_STATE); \
		conf.guider_graph = graph; \
		stored(#slot); \
		set_guider_graph_type(graph); \
		redraw_guider_plots(); \
	}
GUIDER_GRAPH_SLOT(on_guide_show_rd_drift, 0)
GUIDER_GRAPH_SLOT(on_guide_show_rd_s_drift, 1)
GUIDER_GRAPH_SLOT(on_guide_show_rd_pulse, 2)
GUIDER_GRAPH_SLOT(on_guide_show_xy_drift, 3)

void ImagerWindow::on_guide_rmse_session() {
	conf.guide_rmse_mode = 0;
	stored(__FUNCTION__);
}

void ImagerWindow::on_guide_rmse_short_term() {
	conf.guide_rmse_mode = 1;
	stored(__FUNCTION__);
}

void ImagerWindow::on_live_stack_changed(bool status) {
	conf.live_stack = status;
	if (m_imager_viewer) {
		m_imager_viewer->enableLiveStackMode(status);
		if (status)
			reset_live_stack();
	}
	stored(__FUNCTION__);
}

void ImagerWindow::on_image_save_act() {
	if (!m_kept_imager_item)
		return;
	char ext[IMAGE_SAVE_EXT_SIZE];
	image_save_extension(m_kept_imager_item->blob.format, ext);
	QString chosen = QFileDialog::getSaveFileName(this, tr("Save image"), QDir::homePath(), QString("Image (*%1)").arg(ext));
	if (!chosen.isEmpty())
		save_image_as(m_kept_imager_item, chosen);
}

void ImagerWindow::save_image_as(const indigo_item *item, const QString &chosen) {
	if (!item || chosen.isEmpty())
		return;
	char ext[IMAGE_SAVE_EXT_SIZE];
	image_save_extension(item->blob.format, ext);
	std::string path = image_save_path(chosen.toUtf8().toStdString(), ext);
	size_t size = item->blob.size > 0 ? (size_t)item->blob.size : 0;
	QString shown = QString::fromUtf8(path.c_str());
	if (!image_save_write(path.c_str(), item->blob.value, size)) {
		window_log(QString("Error: Can not save image as '%1'").arg(shown).toUtf8().constData(), INDIGO_ALERT_STATE);
		return;
	}
	set_imager_caption(QFileInfo(shown).fileName(), shown);
	window_log(QString("%1 Image saved as '%2'").arg(SAVED_MARKER, shown).toUtf8().constData(), INDIGO_OK_STATE);
}

void ImagerWindow::on_output_settings_act() {
	QString folder = conf.data_dir[0] ? QString::fromUtf8(conf.data_dir) : QDir::toNativeSeparators(QDir::homePath());
	QString file_template = QString::fromUtf8(conf.filename_template[0] ? conf.filename_template : IMAGER_DEFAULT_TEMPLATE);
	if (ask_output_settings(&folder, &file_template))
		apply_output_settings(folder, file_template);
}

// A folder or template that does not fit its field is refused whole: a cut
// path would name another folder.
void ImagerWindow::apply_output_settings(const QString &folder, const QString &file_template) {
	if (folder.isEmpty())
		return;
	QByteArray dir = folder.toUtf8();
	QByteArray text = file_template.toUtf8();
	if (dir.size() >= (int)sizeof(conf.data_dir) || text.size() >= (int)sizeof(conf.filename_template)) {
		window_log("Selected directory or filename template is too long. Using the old one.", INDIGO_ALERT_STATE);
		return;
	}
	if (access(dir.constData(), W_OK) != 0 || !QFileInfo(folder).isDir()) {
		window_log(QString("Selected directory '%1' is not writable. Using the old one.").arg(folder).toUtf8().constData(), INDIGO_ALERT_STATE);
		return;
	}
	memset(conf.data_dir, 0, sizeof(conf.data_dir));
	memcpy(conf.data_dir, dir.constData(), (size_t)dir.size());
	memset(conf.filename_template, 0, sizeof(conf.filename_template));
	memcpy(conf.filename_template, text.constData(), (size_t)text.size());
	window_log(QString("Images will be saved to: '%1/%2/YYYY-MM-DD/%3'").arg(folder, "zel_data", file_template).toUtf8().constData(), INDIGO_OK_STATE);
	stored("on_output_settings_act");
}

// The project has no web site of its own: the guide is the README of the
// source tree the program was built from.
void ImagerWindow::on_user_guide_act() {
	QString guide = QStringLiteral(ZEL_USER_GUIDE);
	if (!QFileInfo(guide).isFile()) {
		window_log(QString("User guide not found: '%1'").arg(guide).toUtf8().constData(), INDIGO_ALERT_STATE);
		return;
	}
	QDesktopServices::openUrl(QUrl::fromLocalFile(guide));
}

// The image output settings: the file-name template dialog.
bool ImagerWindow::ask_output_settings(QString *folder, QString *file_template) {
	FilenameTemplateDialog dialog(*folder, *file_template, this);
	if (dialog.exec() != QDialog::Accepted)
		return false;
	*folder = dialog.directory();
	*file_template = dialog.fileTemplate();
	return true;
}
