// Image files kept on the server: download the ones not here yet, remove the
// ones that are, one file at a time. A server copy is removed only after the
// local copy is verified whole against the bytes the server sent; a failed,
// late or cancelled transfer never removes anything, and never stalls: each
// request has a time limit after which the next file is asked for.
#include "imager_window.h"
#include "file_name_template.h"

#include <string.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "imager_config.h"
#include "property_cache.h"
#include "image_save_queue.h"
#include "sync_utils.h"
#include "capture_text.h"
#include "utils.h"

namespace {

write_values one_text(const QString &text) {
	write_values v;
	v.texts = { text.toUtf8().constData() };
	return v;
}

// The folder that holds every night's folder.
QString local_data_root() {
	char night[4096];
	get_output_dir(night, conf.data_dir);
	QDir dir(QString::fromUtf8(night));
	dir.cdUp();
	return dir.path();
}

QString night_folder() {
	char night[4096];
	get_output_dir(night, conf.data_dir);
	return QString::fromUtf8(night);
}

void log_line(ImagerWindow *w, const QString &text, int state) {
	w->window_log(text.toUtf8().left(4095).constData(), state);
}

QStringList remote_names(const char *agent) {
	QStringList names;
	indigo_property *files = property_cache::get(agent, "AGENT_IMAGER_DOWNLOAD_FILES");
	for (int i = 0; files && i < files->count; i++)
		names << QString::fromUtf8(files->items[i].name);
	return names;
}

}

void ImagerWindow::on_save_image_on_server(int state) {
	conf.save_image_on_server = state != Qt::Unchecked;
	write_conf();
	indigo_debug("%s\n", "on_save_image_on_server");
}

void ImagerWindow::on_keep_image_on_server(int state) {
	conf.keep_image_on_server = state != Qt::Unchecked;
	write_conf();
	indigo_debug("%s\n", "on_keep_image_on_server");
}

// With copies not kept, the cleanup runs first, also when the click cancels;
// both take the one scan of the data folder.
void ImagerWindow::on_sync_remote_files(bool) {
	const bool cancelling = m_remote.downloading();
	if (conf.keep_image_on_server && cancelling) {
		sync_remote_files(nullptr);
		return;
	}
	if (!cancelling) {
		m_capture_tab.download_bar->setFormat("Preparing download...");
		QCoreApplication::processEvents();
	}
	SyncUtils sync(local_data_root());
	sync.scan_local_files();
	if (!conf.keep_image_on_server)
		remove_synced_remote_files(sync);
	sync_remote_files(&sync);
}

void ImagerWindow::on_remove_synced_remote_files(bool) {
	if (conf.keep_image_on_server) {
		window_log("Error: Can not remove images if keep images is enabled", INDIGO_OK_STATE);
		return;
	}
	SyncUtils sync(local_data_root());
	sync.scan_local_files();
	remove_synced_remote_files(sync);
}

// Server copies whose digest a local file has: each is fetched and compared
// whole with that file before it is removed.
QList<remote_entry> ImagerWindow::remote_removal_entries(const SyncUtils &sync) {
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_imager_agent(agent);
	QList<remote_entry> entries;
	for (const QString &name : remote_names(agent)) {
		if (!sync.needs_download(name) && sync.name_has_md5(name)) {
			entries.append({ name, sync.local_path_of(name) });
			indigo_debug("To remove: %s", name.toUtf8().constData());
		} else {
			indigo_debug("To keep:   %s", name.toUtf8().constData());
		}
	}
	return entries;
}

// A click while files are downloaded cancels them: the file in flight is
// dropped when it comes, and the button is reset then. Otherwise sync holds
// the scan of the data folder.
void ImagerWindow::sync_remote_files(const SyncUtils *sync) {
	capture_tab_widgets &w = m_capture_tab;
	if (m_remote.downloading()) {
		if (m_remote.cancel_downloads() && m_remote.running())
			request_remote_file(m_remote.current().name);   // the cleanup goes on
		w.download_bar->setFormat("Download canceled %v of %m");
		return;
	}
	if (!sync)
		return;
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_imager_agent(agent);
	QList<remote_entry> entries;
	for (const QString &name : remote_names(agent)) {
		if (sync->needs_download(name)) {
			entries.append({ name, QString() });
			indigo_debug("Remote file: %s", name.toUtf8().constData());
		} else {
			indigo_debug("Downloaded:  %s", name.toUtf8().constData());
		}
	}
	const bool checking = m_remote.running();
	if (entries.isEmpty()) {
		if (!checking) {   // else the bar counts the cleanup's checks
			w.download_bar->setRange(0, 1);
			w.download_bar->setValue(0);
			w.download_bar->setFormat("No images to download");
		}
		window_log("No images to download", INDIGO_OK_STATE);
		return;
	}
	m_remote.add_downloads(entries);
	w.download_bar->setRange(0, m_remote.total());
	w.download_bar->setValue(m_remote.done());
	w.download_bar->setFormat("Downloading %v of %m images...");
	log_line(this, QString("Downloading %1 images from server").arg(entries.size()), INDIGO_OK_STATE);
	emit set_text(w.download, QString("Cancel download"));
	emit set_widget_state(w.download, INDIGO_BUSY_STATE);
	if (!checking)
		request_remote_file(m_remote.current().name);
}

// Each server copy is fetched and compared whole with its local twin before
// it is removed, ahead of the downloads still waiting.
void ImagerWindow::remove_synced_remote_files(const SyncUtils &sync) {
	QList<remote_entry> entries = remote_removal_entries(sync);
	if (entries.isEmpty()) {
		window_log("No downloaded images to remove", INDIGO_OK_STATE);
		return;
	}
	log_line(this, QString("Removing %1 downloaded images from server").arg(entries.size()), INDIGO_OK_STATE);
	const bool running = m_remote.running();
	m_remote.add_checks(entries);
	QProgressBar *bar = m_capture_tab.download_bar;
	bar->setRange(0, m_remote.total());
	if (running)
		return;
	bar->setValue(0);
	bar->setFormat("Checking %v of %m images...");
	request_remote_file(m_remote.current().name);
}

// After a cancel the button is reset once the file in flight can no longer
// come: it arrived, its save ended, the server could not send it or its time
// ran out.
void ImagerWindow::reset_download_button_when_cancelled() {
	if (m_remote.downloading())
		return;
	emit set_text(m_capture_tab.download, QString("Download images"));
	emit set_widget_state(m_capture_tab.download, INDIGO_OK_STATE);
}

// Asks the agent for one file; when nothing has come within the time limit
// the transfer goes on with the next file.
void ImagerWindow::request_remote_file(const QString &name) {
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_imager_agent(agent);
	m_remote.requested();
	int request = m_remote.request_number();
	indigo_debug("Requested remote: %s", name.toUtf8().constData());
	change_agent_imager_download_file(agent, one_text(name));
	QTimer::singleShot(m_remote_time_limit_ms, this, [this, request, name] {
		if (m_remote.request_number() != request)
			return;
		if (m_remote.running() && m_remote.current().name == name)
			remote_file_done(QString("Error: '%1' did not arrive in time, going on with the next file").arg(name), INDIGO_ALERT_STATE);
		else
			reset_download_button_when_cancelled();
	});
}

// The agent could not send the file asked for.
void ImagerWindow::update_remote_download_file(indigo_property *property) {
	if (property->state != INDIGO_ALERT_STATE)
		return;
	reset_download_button_when_cancelled();
	if (!m_remote.running())
		return;
	indigo_item *file = property_cache::get_item(property, "FILE");
	QString name = file ? QString::fromUtf8(file->text.value) : QString();
	if (name == m_remote.current().name)
		remote_file_done(QString("Error: the server could not send '%1'").arg(name), INDIGO_ALERT_STATE);
}

// The local copy: the base name, "_r", a three-digit counter and the
// format, never over an existing file; written beside it first, then moved.
// The writer saves or compares it in turn with the frames.
void ImagerWindow::receive_remote_file(std::shared_ptr<indigo_item> item) {
	if (!item || !item->blob.value || item->blob.size < 0)
		return;
	remote_arrival arrival = m_remote.arrival(item->blob.value, (size_t)item->blob.size);
	reset_download_button_when_cancelled();
	if (arrival == ARRIVAL_IDLE)
		return;
	if (arrival == ARRIVAL_STALE) {
		indigo_debug("%s: not the file asked for, dropped", "receive_remote_file");
		return;
	}
	char agent[INDIGO_NAME_SIZE] = "";
	get_selected_imager_agent(agent);
	remote_work work;
	work.entry = m_remote.current();
	work.number = m_remote.take();
	work.agent = QString::fromUtf8(agent);
	work.check = arrival == ARRIVAL_CHECK;
	work.keep_on_server = conf.keep_image_on_server;
	// The name comes from the server: only its base, made safe, is used.
	image_save_job job;
	job.folder = night_folder();
	job.base = remote_file_base_name(work.entry.name);
	job.use_template = false;
	job.extension = safe_file_extension(item->blob.format);
	job.data = item->blob.value;
	job.size = (size_t)item->blob.size;
	work.path = job.folder + work.entry.name;
	if (!work.check && job.base.isEmpty()) {
		remote_work_done(work);
		return;
	}
	if (!m_save_queue)
		m_save_queue = new image_save_queue;
	m_save_queue->push_work([this, item, job, work]() mutable {
		if (work.check) {
			work.verified = local_copy_verified(work.entry.local, job.data, job.size);
		} else {
			image_save_result result = save_image(job);
			work.written = result.written;
			work.path = result.path;
			if (!result.written)
				indigo_error("Image: %s not written: %s", result.path.toUtf8().constData(), result.error.toUtf8().constData());
			work.verified = result.written && local_copy_verified(result.path, job.data, job.size);
		}
		item.reset();
		QMetaObject::invokeMethod(this, [this, work]() { remote_work_done(work); }, Qt::QueuedConnection);
	});
}

// GUI thread: the writer is done with a file. A transfer cancelled meanwhile
// removes nothing and asks for nothing more.
void ImagerWindow::remote_work_done(const remote_work &work) {
	bool current = m_remote.is_current(work.number);
	QByteArray agent = work.agent.toUtf8();
	QString message;
	int state = INDIGO_OK_STATE;
	if (work.check) {
		if (!current)
			return;
		if (work.verified) {
			change_agent_imager_delete_file(agent.constData(), one_text(work.entry.name));
			message = QString::fromUtf8("◉ '%1' removed remotely, verified against '%2'").arg(work.entry.name, work.entry.local);
		} else {
			message = QString("Kept remotely: '%1' differs from the local copy '%2'").arg(work.entry.name, work.entry.local);
			state = INDIGO_BUSY_STATE;
		}
	} else if (!work.written) {
		message = QString("Error: can not save '%1'").arg(work.path);
		state = INDIGO_ALERT_STATE;
	} else if (!work.verified) {
		message = QString("Error: '%1' differs from the server's copy, kept remotely").arg(work.path);
		state = INDIGO_ALERT_STATE;
	} else if (!current || !remove_server_copy(true, work.keep_on_server)) {
		message = QString::fromUtf8("● Image saved as '%1' and kept remotely").arg(work.path);
	} else {
		change_agent_imager_delete_file(agent.constData(), one_text(work.entry.name));
		message = QString::fromUtf8("◉ Image saved as '%1' and removed remotely").arg(work.path);
	}
	if (current) {
		remote_file_done(message, state);
	} else {
		log_line(this, message, state);
		reset_download_button_when_cancelled();
	}
}

// One file is over (whatever became of it): the next is asked for.
void ImagerWindow::remote_file_done(const QString &message, int state) {
	log_line(this, message, state);
	QString next = m_remote.advance();
	QProgressBar *bar = m_capture_tab.download_bar;
	bar->setRange(0, m_remote.total());
	bar->setValue(m_remote.done());
	if (next.isEmpty()) {
		emit set_text(m_capture_tab.download, QString("Download images"));
		emit set_widget_state(m_capture_tab.download, INDIGO_OK_STATE);
		bar->setFormat("Downloaded %v images");
		window_log("Download complete", INDIGO_OK_STATE);
		return;
	}
	if (m_remote.downloading()) {
		emit set_text(m_capture_tab.download, QString("Cancel download"));
		emit set_widget_state(m_capture_tab.download, INDIGO_BUSY_STATE);
	}
	bar->setFormat(m_remote.current().local.isEmpty() ? "Downloading %v of %m images..." : "Checking %v of %m images...");
	request_remote_file(next);
}

void ImagerWindow::on_update_server_disk_usage(double total_mb, double free_mb, int state) {
	QLabel *label = m_capture_tab.disk_usage;
	if (!label)
		return;
	label->setText(disk_usage_text(total_mb, free_mb, state));
	label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ImagerWindow::update_agent_imager_disk_usage(indigo_property *property) {
	double free = 0, total = 0;
	for (int i = 0; i < property->count; i++) {
		if (strcmp(property->items[i].name, "FREE") == 0)
			free = property->items[i].number.value;
		else if (strcmp(property->items[i].name, "TOTAL") == 0)
			total = property->items[i].number.value;
	}
	emit update_server_disk_usage(total, free, property->state);
}
