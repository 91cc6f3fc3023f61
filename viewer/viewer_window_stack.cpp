// ViewerWindow: the quick stack of several files and the switch between the
// stack and its last frame.
#include "viewer_window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <QApplication>
#include <QDir>
#include <QProgressDialog>

#include "image_dispatch.h"
#include "image_preview.h"
#include "image_stats.h"
#include "imageviewer.h"
#include "live_stacker.h"

// Reads, decodes and stacks one file, counting the outcome.
bool ViewerWindow::stack_one_file(const QString &path, stretch_config_t config, int *stacked, int *failed, int *unsupported) {
	QByteArray utf8 = path.toUtf8();
	char *data = nullptr;
	// An overlong path is never opened and falls through the read check below as failed.
	FILE *file = utf8.size() < VIEWER_PATH_SIZE ? fopen(utf8.constData(), "rb") : nullptr;
	off_t size = -1;
	if (file && fseeko(file, 0, SEEK_END) == 0)
		size = ftello(file);
	// The whole file is read into one heap buffer of size+1 bytes. A failed seek, a failed
	// allocation or a short read all count as failed.
	bool read = file && size >= 0 && fseeko(file, 0, SEEK_SET) == 0 && (data = (char *)malloc((size_t)size + 1)) != nullptr && fread(data, 1, (size_t)size, file) == (size_t)size;
	if (file)
		fclose(file);
	if (!read) {
		free(data);
		(*failed)++;
		return false;
	}
	// The path's extension tells the decoder the format, and the buffer is freed straight after
	// decoding.
	preview_image *frame = create_file_preview((const uint8_t *)data, (size_t)size, file_extension(utf8.constData()).constData(), config);
	free(data);
	if (!frame) {
		(*failed)++;
		return false;
	}
	// A frame that decodes but has no raw pixel data is counted as unsupported instead of failed,
	// and is discarded.
	if (!frame->m_raw_data) {
		(*unsupported)++;
		delete frame;
		return false;
	}
	// A frame the stacker rejects is deleted here and counts as failed.
	if (!stacker->addImage(frame, true)) {
		(*failed)++;
		delete frame;
		return false;
	}
	// An accepted frame replaces the previous last_frame, which is deleted, so last_frame always
	// holds the newest stacked file.
	delete last_frame;
	last_frame = frame;
	(*stacked)++;
	return true;
}

void ViewerWindow::on_quick_stack_act() {
	if (defer_while_busy([this]() { on_quick_stack_act(); }))
		return;
	QString folder = image_path[0] ? folder_of_path(QString::fromUtf8(image_path)) : QDir::toNativeSeparators(QDir::homePath());
	QStringList files = ask_open_files(this, tr("Select Images to Quick Stack..."), folder, image_file_filters(), &selected_filter);
	if (files.isEmpty())
		return;
	// Turning off live stack mode and clearing the stacker and last frame first keeps an earlier
	// stack from mixing with this selection.
	viewer->enableLiveStackMode(false);
	stacker->reset();
	delete last_frame;
	last_frame = nullptr;

	const int count = files.size();
	QProgressDialog progress("", "Abort", 0, count, this);
	progress.setMinimumWidth(350);
	progress.setMinimumDuration(0);
	progress.setWindowModality(Qt::WindowModal);
	progress.show();
	const stretch_config_t config = viewer_stretch_config(&viewer_config);
	int stacked = 0, failed = 0, unsupported = 0;
	QString last_path;
	{
		// BusySpan marks the window busy for this block, so actions that go through
		// defer_while_busy wait until stacking ends. The braces end that span before the results
		// are shown.
		BusySpan busy(this);
		for (int i = 0; i < count; i++) {
			progress.setValue(i);
			if (progress.wasCanceled())
				break;
			// last_path records the file last attempted, even if stacking it then fails.
			last_path = files[i];
			char label[324];
			snprintf(label, sizeof(label), "Stacking '%s'... (%d of %d)", file_name_of_path(files[i]).toUtf8().constData(), i + 1, count);
			progress.setLabelText(QString::fromUtf8(label));
			// Processing events between files keeps the dialog drawn and its Abort button
			// responsive.
			QApplication::processEvents();
			stack_one_file(files[i], config, &stacked, &failed, &unsupported);
		}
	}
	progress.setValue(count);
	// The view switches to the stack only if at least one frame stacked. The paths are copied only
	// when the UTF-8 form plus its terminator fits in VIEWER_PATH_SIZE; the folder's file list is
	// then rebuilt.
	if (stacked > 0) {
		viewer->enableLiveStackMode(true);
		viewer->setShowingStack(true);
		QByteArray utf8 = last_path.toUtf8();
		if (utf8.size() < VIEWER_PATH_SIZE) {
			memcpy(image_path, utf8.constData(), utf8.size() + 1);
			memcpy(last_frame_path, utf8.constData(), utf8.size() + 1);
			image_ext = file_extension(image_path);
			rebuild_folder_files();
		}
	}
	// A cancelled run with no failures or unsupported files shows no summary.
	if (failed > 0 || unsupported > 0) {
		char text[128];
		snprintf(text, sizeof(text), "%d file(s) stacked successfully.\n%d file(s) failed.\n%d file(s) unsupported.", stacked, failed, unsupported);
		show_message(this, "Quick Stack", text, QMessageBox::Warning);
	}
	progress.close();
}

void ViewerWindow::on_stack_updated(bool showing_stack) {
	if (defer_while_busy([this, showing_stack]() { on_stack_updated(showing_stack); }))
		return;
	const stretch_config_t config = viewer_stretch_config(&viewer_config);
	if (showing_stack) {
		// A null stack leaves the current view untouched. Otherwise the stack becomes preview,
		// which the next switch deletes.
		preview_image *stack = stacker->currentStack();
		if (!stack)
			return;
		delete preview;
		preview = stack;
		BusySpan busy(this);
		stretch_preview(preview, config);
		setWindowTitle(tr("Zel Imager - Quick Stack"));
	} else if (last_frame) {
		delete preview;
		// The last frame is copied, so deleting preview later never frees last_frame. Its stored
		// path is copied back into image_path.
		preview = new preview_image(*last_frame);
		BusySpan busy(this);
		stretch_preview(preview, config);
		setWindowTitle("Zel Imager - " + QString::fromUtf8(last_frame_path));
		memcpy(image_path, last_frame_path, sizeof(image_path));
		image_ext = file_extension(image_path);
	}
	// Showing the frame with no last frame falls through and re-displays the existing preview, if
	// there is one.
	if (!preview)
		return;
	viewer->setImage(*preview);
	ImageStats stats;
	// Zeroing first means that with statistics turned off the viewer still gets defined values,
	// plus the frame count for a stack.
	memset(&stats, 0, sizeof(stats));
	if (viewer_config.show_statistics)
		stats = compute_image_stats(preview->m_raw_data, preview->m_width, preview->m_height, preview->m_pix_format);
	if (showing_stack) {
		stats.stacked_frames = stacker->frameCount;
		viewer->setImageStats(stats);
		viewer->setText(QString("Quick Stack [%1 x %2]").arg(preview->width()).arg(preview->height()));
		viewer->setToolTip(tr("Live stack"));
	} else {
		viewer->setImageStats(stats);
		// Falls back to image_path when no frame path is recorded, and to the label "Image" when
		// both are empty.
		QString path = last_frame_path[0] ? QString::fromUtf8(last_frame_path) : QString::fromUtf8(image_path);
		QString name = path.isEmpty() ? QString("Image") : file_name_of_path(path);
		viewer->setText(QString("%1 [%2 x %3]").arg(name).arg(preview->width()).arg(preview->height()));
		viewer->setToolTip(QDir::toNativeSeparators(path));
	}
	viewer->centerReference();
}
