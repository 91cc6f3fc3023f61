// ViewerWindow: the "Image Info" dialog for FITS, XISF and camera raw files.
#include "viewer_window.h"

#include <QTextEdit>

#include "image_info.h"
#include "text_dialog.h"

void ViewerWindow::on_image_info_act() {
	if (defer_while_busy([this]() { on_image_info_act(); }))
		return;
	// Remaps a file that shrank in place, and returns quietly when nothing usable is mapped.
	if (!file_data_usable())
		return;
	switch (image_info_kind_of(file_data, (size_t)file_size)) {
		case IMAGE_INFO_FITS:
			// A FITS file is made of 2880-byte blocks and its header fills at least one, so
			// shorter data gets no dialog.
			if ((size_t)file_size < 2880)
				return;
			show_fits_info();
			break;
		case IMAGE_INFO_XISF:
			show_xisf_info();
			break;
		case IMAGE_INFO_CAMERA_RAW:
			// show_camera_raw_info has already shown its error box, so the dialog stays hidden.
			if (!show_camera_raw_info())
				return;
			break;
	}
	// The dialog is reused for each file, so it is scrolled back to the first line of the new
	// text.
	info_dialog->show();
	info_dialog->scrollToTop();
}

void ViewerWindow::show_fits_info() {
	info_dialog->setWindowTitle("FITS Header: " + file_name_of_path(QString::fromUtf8(image_path)));
	info_dialog->text_view->clear();
	info_dialog->text_view->setPlainText(fits_header_lines(file_data, (size_t)file_size).join("\n"));
}

void ViewerWindow::show_xisf_info() {
	// Zero-initialised, so any field the reader does not fill stays empty.
	xisf_header_info header = {};
	xisf_read_header((const uint8_t *)file_data, (size_t)file_size, &header);
	info_dialog->setWindowTitle("Image Info: " + file_name_of_path(QString::fromUtf8(image_path)));
	info_dialog->text_view->clear();
	for (const QString &line : xisf_info_lines(header))
		info_dialog->text_view->append(line);
}

// False after the error box when the data is no camera raw file.
bool ViewerWindow::show_camera_raw_info() {
	camera_raw_metadata info;
	// A nonzero result means the data could not be read as camera raw metadata.
	if (dslr_raw_read_metadata((const uint8_t *)file_data, (size_t)file_size, &info) != 0) {
		show_message(this, "Error!", "Not FITS, XISF or camera raw file!", QMessageBox::Warning);
		return false;
	}
	info_dialog->setWindowTitle("Image Info: " + file_name_of_path(QString::fromUtf8(image_path)));
	info_dialog->text_view->clear();
	for (const QString &line : camera_raw_info_lines(info))
		info_dialog->text_view->append(line);
	return true;
}
