// The about box: program, INDIGO layer and Qt versions as found at run time.
#include "imager_window.h"

#include <QMessageBox>
#include <QPixmap>

// Shows a modal rich-text box with the logo scaled to 96 pixels wide, the layer's version numbers
// formatted as major.minor-build, the pointer width in bits (8-byte pointers give 64) and Qt's
// run-time version HTML-escaped; exec blocks until the box is closed.
void ImagerWindow::on_about_act() {
	int major = 0, minor = 0, build = 0;
	indigo_get_version(&major, &minor, &build);
	char version[64];
	snprintf(version, sizeof(version), "%d.%d-%d", major, minor, build);
	QMessageBox box(this);
	box.setWindowTitle("About Zel Imager");
	box.setTextFormat(Qt::RichText);
	box.setIconPixmap(QPixmap(":resource/indigo_logo.png").scaledToWidth(96, Qt::SmoothTransformation));
	box.setText(QString("<b>Zel Imager</b><br>Version 3.2-0 (%1bit) <br><br>INDIGO framework version %2<br><br>Qt version: %3"
	                    "<br><br>Zel is free software for amateur astronomers.")
	                .arg((int)(sizeof(void *) * 8))
	                .arg(version)
	                .arg(QString(qVersion()).toHtmlEscaped()));
	box.exec();
	indigo_debug("%s\n", "on_about_act");
}
