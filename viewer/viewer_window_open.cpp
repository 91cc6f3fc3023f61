// ViewerWindow: opening images, browsing the folder, deleting, closing, drops.
#include "viewer_window.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "image_dispatch.h"
#include "image_preview.h"
#include "image_stats.h"
#include "imageviewer.h"
#include "indigo_base.h"
#include "live_stacker.h"
#include "text_dialog.h"

QString folder_of_path(const QString &path) {
	int slash = path.lastIndexOf('/');
	// Only "/" counts as a separator: "a.fits" gives ".", "/a.fits" gives "/", and
	// "/data/m31/a.fits" gives "/data/m31".
	return slash < 0 ? QString(".") : slash == 0 ? QString("/") : path.left(slash);
}

QString file_name_of_path(const QString &path) {
	// With no slash, lastIndexOf returns -1, so mid(0) returns the whole path.
	return path.mid(path.lastIndexOf('/') + 1);
}

QStringList list_folder_files(const QString &folder, const QByteArray &extension) {
	// The extension ".fits" gives the pattern "*.fits"; an empty extension gives "*", which
	// matches every file.
	QString pattern = "*" + QString::fromUtf8(extension);
	return QDir(folder).entryList(QStringList(pattern), QDir::Files, QDir::Name | QDir::IgnoreCase);
}

QByteArray file_extension(const char *path) {
	const char *slash = strrchr(path, '/');
	// The dot is searched for only after the last slash, so "/data/v1.2/image" gives no extension,
	// while "m31.FIT" gives ".FIT" with its dot.
	const char *dot = strrchr(slash ? slash : path, '.');
	return dot ? QByteArray(dot) : QByteArray();
}

int step_file_index(const QStringList &files, const QString &name, int step) {
	int i = files.indexOf(name);
	if (i < 0)
		return -1;
	// With 3 files, index 2 with step +1 gives 3, which wraps to 0; index 0 with step -1 gives -1,
	// which wraps to 2.
	i += step;
	if (i >= files.size())
		i = 0;
	if (i < 0)
		i = files.size() - 1;
	return i;
}

QString image_file_filters() {
	QStringList filters = {
		"FITS (*.fit *.FIT *.fits *.FITS *.fts *.FTS )",
		"Indigo RAW (*.raw *.RAW)",
		"XISF (*.xisf *.XISF)",
		"FITS / Indigo RAW / XISF (*.fit *.FIT *.fits *.FITS *.fts *.FTS *.raw *.RAW *.xisf *.XISF)",
		"Nikon NEF / NRW (*.nef *.NEF *.nrw *.NRW)",
		"Canon CRW / CR2 (*.crw *.CRW *.cr2 *.CR2)",
		"Sony ARW / SR2 (*.arw *.ARW *.sr2 *.SR2)",
		"Pentax PEF (*.pef *.PEF)",
		"Panasonic RW2 / RAW (*.rw2 *.RW2 *.raw *.RAW)",
		"Olympus ORF (*.orf *.ORF)",
		"Digital negative (*.dng *.DNG)",
		"Other RAW formats (*.3fr *.3FR *.mef *.MEF *.mrw *.MRW)",
		"JPEG / TIFF / PNG (*.jpg *.JPG *.jpeg *.JPEG *.jpe *.JPE *.tif *.TIF *.tiff *.TIFF *.png *.PNG)",
		"All Files (*)",
	};
	// ";;" is the separator QFileDialog expects between filters.
	return filters.join(";;");
}

// ---- one request at a time ----------------------------------------------------

ViewerWindow::BusySpan::BusySpan(ViewerWindow *window) : window(window) {
	// Spans nest: the depth counts open spans, and the window stays busy until the outermost one
	// ends.
	window->busy_depth++;
}

// The kept requests run from the event loop, once the request that was busy
// has returned.
ViewerWindow::BusySpan::~BusySpan() {
	// Only the span that brings the depth back to zero schedules the replay. A zero-delay
	// singleShot runs it from the event loop, and with w as context it is dropped if the window is
	// destroyed first.
	if (--window->busy_depth == 0 && !window->deferred_requests.empty()) {
		ViewerWindow *w = window;
		QTimer::singleShot(0, w, [w]() { w->run_deferred_requests(); });
	}
}

bool ViewerWindow::defer_while_busy(std::function<void()> request) {
	// Outside a span the caller goes on at once; the request is kept only when it must wait.
	if (busy_depth == 0)
		return false;
	deferred_requests.push_back(std::move(request));
	return true;
}

void ViewerWindow::run_deferred_requests() {
	// busy_depth is checked on each turn. Requests queued while a replayed request ran its own
	// span also run here, in order, and the extra replay that span scheduled finds the queue
	// empty.
	while (busy_depth == 0 && !deferred_requests.empty()) {
		// The request is taken off the queue before it runs, because running it may push new
		// entries onto the deque.
		std::function<void()> request = std::move(deferred_requests.front());
		deferred_requests.pop_front();
		request();
	}
}

// ---- opening -----------------------------------------------------------------------

void ViewerWindow::on_image_open_act() {
	if (defer_while_busy([this]() { on_image_open_act(); }))
		return;
	// The dialog starts in the current image's folder, otherwise in the home folder.
	QString folder = image_path[0] ? folder_of_path(QString::fromUtf8(image_path)) : QDir::toNativeSeparators(QDir::homePath());
	QString path = ask_open_file(this, tr("Open Image"), folder, image_file_filters(), &selected_filter);
	// The quick stack ends even when the dialog is cancelled; open_image then returns at once on
	// the empty path, and the image stays shown.
	end_quick_stack();
	open_image(path);
}

// Leaves the quick stack: live-stack mode off, stacker and last frame gone.
void ViewerWindow::end_quick_stack() {
	viewer->enableLiveStackMode(false);
	stacker->reset();
	delete last_frame;
	last_frame = nullptr;
	last_frame_path[0] = 0;
}

// Maps the whole file read-only as file_data. False (nothing changed, *reason
// says why) when it cannot.
bool ViewerWindow::read_image_file(QString *reason) {
	void *data = nullptr;
	size_t size = 0;
	// The map goes into locals first, so a failed map leaves the current mapping and file_data
	// untouched.
	if (!indigo_uni_map_file(image_path, &data, &size)) {
		*reason = errno == EINVAL ? QString("Not a regular file.") : QString::fromUtf8(indigo_last_windows_error()) + ".";
		return false;
	}
	// The previous mapping is released only after the new one has succeeded.
	release_file_data();
	file_data = (const char *)data;
	file_size = (int64_t)size;
	struct stat st;
	// Inode and device identify the mapped file for file_data_usable; both are stored as 0 when
	// stat fails.
	bool known = stat(image_path, &st) == 0;
	file_inode = known ? (uint64_t)st.st_ino : 0;
	file_device = known ? (uint64_t)st.st_dev : 0;
	return true;
}

// A file cut short in place behind its mapping would fault on the next read of
// the lost pages: before the mapping is read again, such a file is mapped
// anew (a file replaced by a rename keeps the old one mapped and whole).
// False, with nothing mapped, when the file is gone or cannot be read.
bool ViewerWindow::file_data_usable() {
	if (!file_data)
		return false;
	struct stat st;
	// A failed stat or a different inode or device means the path no longer names the mapped file,
	// whose mapping stays whole, so reading it is still allowed.
	if (stat(image_path, &st) != 0 || (uint64_t)st.st_ino != file_inode || (uint64_t)st.st_dev != file_device)
		return true;
	// The same file, at least as long as the mapping: every mapped page is still backed. For
	// example, mapped at 10000 bytes and now 8000 bytes, it is remapped below.
	if ((int64_t)st.st_size >= file_size)
		return true;
	QString reason;
	// read_image_file maps the shorter file and updates file_size, inode and device.
	if (read_image_file(&reason))
		return true;
	release_file_data();
	indigo_error("%s(): %s can no longer be read: %s", __FUNCTION__, image_path, reason.toUtf8().constData());
	return false;
}

void ViewerWindow::release_file_data() {
	indigo_uni_unmap_file((void *)file_data, (size_t)file_size);
	// Clearing both fields lets file_data_usable and a later release see that nothing is mapped.
	file_data = nullptr;
	file_size = 0;
}

bool ViewerWindow::open_image(QString path) {
	// An empty path, as from a cancelled dialog, is ignored without a message.
	if (path.isEmpty())
		return false;
	// The lambda copies path, so the replay opens this call's file.
	if (defer_while_busy([this, path]() { open_image(path); }))
		return false;
	char text[VIEWER_PATH_SIZE + 128];
	QByteArray utf8 = path.toUtf8();
	// The check is made in UTF-8 bytes because image_path and last_file are C buffers of
	// VIEWER_PATH_SIZE bytes including the terminator; a buffer of N bytes takes at most N - 1.
	if (utf8.size() >= VIEWER_PATH_SIZE) {
		snprintf(text, sizeof(text), "File path is too long (%d bytes, at most %d).", (int)utf8.size(), VIEWER_PATH_SIZE - 1);
		show_message(this, "Error!", text, QMessageBox::Warning);
		return false;
	}
	QApplication::setOverrideCursor(Qt::WaitCursor);
	// size + 1 also copies the terminating null that QByteArray keeps after its data.
	memcpy(image_path, utf8.constData(), utf8.size() + 1);
	memcpy(viewer_config.last_file, utf8.constData(), utf8.size() + 1);
	QString reason;
	if (!read_image_file(&reason)) {
		QApplication::restoreOverrideCursor();
		snprintf(text, sizeof(text), "File '%s'\nCan not be open for reading.\n%s", QDir::toNativeSeparators(path).toUtf8().constData(), reason.toUtf8().constData());
		show_message(this, "Error!", text, QMessageBox::Warning);
		return false;
	}
	// Leaves the stack view, so the new image is what gets shown.
	viewer->setShowingStack(false);
	image_ext = file_extension(image_path);
	{
		BusySpan busy(this);
		// The old preview is deleted before decoding, so after a failed decode preview stays null
		// and has_image returns false.
		delete preview;
		preview = nullptr;
		// Errors that the readers log during create_file_preview are captured, so
		// report_unsupported_file can show the first one.
		indigo_error_capture_start();
		preview = create_file_preview((const uint8_t *)file_data, (size_t)file_size, image_ext.constData(), viewer_stretch_config(&viewer_config));
		indigo_error_capture_stop();
		if (preview)
			show_opened_preview(path);
		else
			report_unsupported_file(path);
	}
	// Runs after the busy span has closed; inside it, on_image_info_act would only have been
	// queued.
	if (preview && info_dialog->isVisible())
		on_image_info_act();
	QApplication::restoreOverrideCursor();
	// The folder list is rebuilt even after a failed decode, so next and previous still step from
	// this file.
	rebuild_folder_files();
	emit image_changed();
	return preview != nullptr;
}

// Hands the new preview and its statistics to the viewer; label and title.
void ViewerWindow::show_opened_preview(const QString &path) {
	viewer->setImage(*preview);
	ImageStats stats;
	memset(&stats, 0, sizeof(stats));
	if (viewer_config.show_statistics)
		stats = compute_image_stats(preview->m_raw_data, preview->m_width, preview->m_height, preview->m_pix_format);
	viewer->setImageStats(stats);
	viewer->centerReference();
	char label[256];
	// For example "m31.fits [4656 x 3520]"; snprintf cuts a name longer than the buffer.
	snprintf(label, sizeof(label), "%s [%d x %d]", file_name_of_path(QString::fromUtf8(image_path)).toUtf8().constData(), preview->width(), preview->height());
	viewer->setText(QString::fromUtf8(label));
	setWindowTitle(window_title + " - " + path);
}

void ViewerWindow::report_unsupported_file(const QString &path) {
	// The wait cursor is lifted while the modal box is up and set again afterwards, because
	// open_image restores it once this returns.
	QApplication::restoreOverrideCursor();
	// For a format known by its first bytes, the first error its reader logged says why.
	const char *why = file_has_known_signature((const uint8_t *)file_data, (size_t)file_size) ? indigo_error_captured() : "";
	char text[VIEWER_PATH_SIZE + 512];
	// %.300s keeps at most 300 bytes of the captured reason, and the newline is added only when
	// there is a reason.
	snprintf(text, sizeof(text), "File: '%s'\nDoes not seem to be a supported image format.%s%.300s", QDir::toNativeSeparators(path).toUtf8().constData(), why[0] ? "\n" : "", why);
	show_message(this, "Error!", text, QMessageBox::Warning);
	QApplication::setOverrideCursor(Qt::WaitCursor);
}

void ViewerWindow::rebuild_folder_files() {
	folder_files = list_folder_files(folder_of_path(QString::fromUtf8(image_path)), image_ext);
}

// Opens the file step places from the current one in folder_files, wrapping.
void ViewerWindow::step_image(int step, const char *log_format) {
	if (!image_path[0])
		return;
	// While the stack is shown, the first arrow press only returns to the single image and does
	// not move.
	if (viewer->isShowingStack()) {
		viewer->setShowingStack(false);
		return;
	}
	QString current = QString::fromUtf8(image_path);
	int index = step_file_index(folder_files, file_name_of_path(current), step);
	// -1 when the current name is no longer listed, for example after a failed read of a renamed
	// file; then nothing happens.
	if (index < 0)
		return;
	QString next = QDir::toNativeSeparators(folder_of_path(current) + "/" + folder_files[index]);
	indigo_debug(log_format, index, next.toUtf8().constData());
	open_image(next);
}

void ViewerWindow::on_image_next_act() {
	if (defer_while_busy([this]() { on_image_next_act(); }))
		return;
	step_image(1, "next_index = %d, %s\n");
}

void ViewerWindow::on_image_prev_act() {
	if (defer_while_busy([this]() { on_image_prev_act(); }))
		return;
	step_image(-1, "prev_index = %d, %s\n");
}

void ViewerWindow::on_delete_current_image_act() {
	if (defer_while_busy([this]() { on_delete_current_image_act(); }))
		return;
	if (!image_path[0])
		return;
	QString kept = QString::fromUtf8(image_path);
	if (!ask_yes_no(this, "Delete file", "Do you want to delete '" + file_name_of_path(kept) + "' ?")) {
		indigo_debug("File not removed");
		return;
	}
	indigo_debug("Removing file");
	// Stepping first maps the next file, which releases the mapping of the one being removed. With
	// only one file, the step wraps back to that same file.
	on_image_next_act();
	indigo_uni_remove(kept.toUtf8().constData());
	// The list is rebuilt after the removal, because the rebuild in open_image still listed the
	// removed file; when it comes out empty, the image is closed.
	folder_files = list_folder_files(folder_of_path(kept), image_ext);
	if (folder_files.isEmpty())
		on_image_close_act();
}

void ViewerWindow::on_image_close_act() {
	if (defer_while_busy([this]() { on_image_close_act(); }))
		return;
	setWindowTitle(window_title);
	viewer->setText("");
	viewer->setToolTip("");
	if (preview) {
		delete preview;
		preview = nullptr;
		ImageStats stats;
		memset(&stats, 0, sizeof(stats));
		viewer->setImageStats(stats);
	}
	delete last_frame;
	last_frame = nullptr;
	// An empty preview_image clears the viewer's picture.
	preview_image empty;
	viewer->setImage(empty);
	release_file_data();
	folder_files.clear();
	// An empty image_path tells step_image, on_image_open_act and on_delete_current_image_act that
	// no file is open.
	image_path[0] = 0;
	last_frame_path[0] = 0;
	image_ext.clear();
	emit image_changed();
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent *event) {
	const QMimeData *data = event->mimeData();
	// Only the first URL is checked, because dropEvent opens only the first one.
	if (data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile())
		event->acceptProposedAction();
	else
		event->ignore();
}

void ViewerWindow::dropEvent(QDropEvent *event) {
	const QMimeData *data = event->mimeData();
	if (!data->hasUrls() || data->urls().isEmpty())
		return;
	QString path = data->urls().first().toLocalFile();
	if (path.isEmpty())
		return;
	// A drop ends a shown quick stack the way the open dialog does.
	auto open_dropped = [this, path]() {
		end_quick_stack();
		open_image(path);
	};
	// Outside a busy span the drop is handled at once; otherwise all of it, including ending the
	// quick stack, is queued.
	if (!defer_while_busy(open_dropped))
		open_dropped();
}
