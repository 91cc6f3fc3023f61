// ViewerWindow: converting INDIGO RAW files to FITS files beside them.
#include "viewer_window.h"

#include <stdio.h>
#include <string.h>

#include <QDir>
#include <QProgressDialog>

#include "raw_convert.h"

void ViewerWindow::on_image_raw_to_fits() {
	QString folder = image_path[0] ? folder_of_path(QString::fromUtf8(image_path)) : QDir::toNativeSeparators(QDir::homePath());
	QStringList files = ask_open_files(this, tr("Select RAW Images to convert to FITS..."), folder, "Indigo RAW (*.raw *.RAW);;All Files (*)", nullptr);
	const int count = files.size();
	printf("size = %d\n", count);
	if (count == 0)
		return;
	// The bar runs from 0 to count. A minimum duration of 0 shows it at once, and window modality
	// blocks input to this window while the loop runs.
	QProgressDialog progress("", "Abort", 0, count, this);
	progress.setMinimumWidth(350);
	progress.setMinimumDuration(0);
	progress.setWindowModality(Qt::WindowModal);
	progress.show();
	int converted = 0, failed = 0;
	for (int i = 0; i < count; i++) {
		// The value is set before the cancel check so that Abort is seen between files. Files
		// skipped by an abort count as neither converted nor failed.
		progress.setValue(i);
		if (progress.wasCanceled())
			break;
		QByteArray path = files[i].toUtf8();
		char label[500];
		snprintf(label, sizeof(label), "Converting '%s'... (%d of %d)", file_name_of_path(files[i]).toUtf8().constData(), i + 1, count);
		progress.setLabelText(QString::fromUtf8(label));
		// A path whose UTF-8 length reaches VIEWER_PATH_SIZE is never handed to the converter and
		// counts as failed (-1). Only a result of 0 counts as converted.
		int result = path.size() < VIEWER_PATH_SIZE ? convert_raw_file(path.constData()) : -1;
		printf("file '%s' -> %d\n", path.constData(), result);
		fflush(stdout);
		if (result == 0)
			converted++;
		else
			failed++;
	}
	// Filling the bar to count completes it before the summary dialog appears.
	progress.setValue(count);
	char text[100];
	// Any failure makes the summary a warning with both counts. For example, 3 files with one
	// failure report 2 converted and 1 failed.
	if (failed > 0) {
		snprintf(text, sizeof(text), "%d file(s) succeessfully converted.\n%d file(s) failed to convert.", converted, failed);
		show_message(this, "RAW to FITS conversion results", text, QMessageBox::Warning);
	} else {
		snprintf(text, sizeof(text), "%d file(s) succeessfully converted.", converted);
		show_message(this, "RAW to FITS conversion results", text, QMessageBox::Information);
	}
	progress.close();
}
