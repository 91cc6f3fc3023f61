// ViewerWindow: saving what the image view shows as a PNG file, on request or
// unattended after a delay.
#include "viewer_window.h"

#include <limits.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsView>
#include <QPixmap>
#include <QSaveFile>
#include <QTimer>

#include "imageviewer.h"
#include "indigo_base.h"

// Builds a PNG path beside the image. For /a/b/m31.v2.fits the complete base name is "m31.v2",
// which gives /a/b/m31.v2_view.png.
QString view_png_path(const QString &image_path) {
	QFileInfo info(image_path);
	return info.absolutePath() + "/" + info.completeBaseName() + "_view.png";
}

QString ViewerWindow::auto_save_path() const {
	return view_png_path(QString::fromUtf8(image_path));
}

bool ViewerWindow::save_view(const QString &path, bool interactive) {
	// The picture comes from the QGraphicsView child of the viewer widget. With no viewer or no
	// such child there is nothing to grab.
	QGraphicsView *view = viewer ? viewer->findChild<QGraphicsView *>() : nullptr;
	if (!view) {
		// Interactive callers get a dialog, while unattended saves only log, so no dialog can
		// block an automatic run.
		if (interactive)
			show_message(this, "Save View", "Failed to access image view.", QMessageBox::Critical);
		else
			indigo_error("Cannot save view: Failed to access image view.\n");
		return false;
	}
	// grab() captures the viewport as it is displayed, so anything drawn on the view is in the
	// picture.
	QPixmap picture = view->viewport()->grab();
	// Written beside the target and renamed over it: a failed save keeps an
	// older picture of that name whole.
	QSaveFile file(path);
	// When no temporary file can be made beside the target, QSaveFile writes the target directly
	// instead.
	file.setDirectWriteFallback(true);
	// The chain stops at the first step that fails. commit() moves the finished file into place,
	// and a false from any step reports the save as failed.
	if (file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.flush() && file.commit()) {
		indigo_debug("View saved to: %s\n", path.toUtf8().constData());
		return true;
	}
	if (interactive)
		show_message(this, "Save View", "Failed to save view image.", QMessageBox::Critical);
	else
		indigo_error("Failed to save view image to: %s\n", path.toUtf8().constData());
	return false;
}

void ViewerWindow::on_save_preview_act() {
	if (defer_while_busy([this]() { on_save_preview_act(); }))
		return;
	if (!viewer || !image_path[0]) {
		show_message(this, "Save View", "No image is currently loaded.", QMessageBox::Warning);
		return;
	}
	QString path = ask_save_file(this, tr("Save View with Overlays"), auto_save_path(), tr("PNG Images (*.png)"));
	if (!path.isEmpty())
		save_view(path, true);
}

void ViewerWindow::schedule_auto_save(unsigned seconds) {
	// Seconds are widened before multiplying so large delays don't overflow int. The result is
	// then clamped to INT_MAX milliseconds because singleShot takes an int.
	long long ms = (long long)seconds * 1000;
	// Each run makes one attempt and then ends the application's event loop. The exit code is 1
	// when there is no image or the save fails.
	auto save = [this]() {
		bool saved = true;
		if (viewer && image_path[0])
			saved = save_view(auto_save_path(), false);
		else
			indigo_error("Cannot save view: No image is currently loaded.\n");
		QCoreApplication::exit(saved ? 0 : 1);     // a failed save is the run's failure
	};
	QTimer::singleShot(ms > INT_MAX ? INT_MAX : (int)ms, this, [this, save]() {
		// While the window is busy the save goes to defer_while_busy; otherwise it runs at once.
		if (!defer_while_busy(save))
			save();
	});
	indigo_log("Auto-save scheduled in %d seconds\n", (int)seconds);
}
