// Shows the star field with every mark and the statistics panel in a window
// and saves a grab of the whole screen as PNG. Meant to run under Xvfb:
//   xvfb-run -s "-screen 0 1024x768x24" viewer_snapshot out.png
#include <stdio.h>
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "viewer_scene.h"

int main(int argc, char **argv) {
	if (argc != 2) {
		fprintf(stderr, "usage: %s out.png\n", argv[0]);
		return 2;
	}
	QApplication app(argc, argv);
	ImageViewer viewer(nullptr, true, true);
	viewer.setWindowTitle("zel image viewer");
	viewer.resize(900, 700);
	viewer.move(20, 20);
	viewer.show();
	viewer.setStretch(3);
	viewer.setBalance(0);
	viewer.setDebayer(PIX_FMT_AUTO);
	if (!show_viewer_scene(&viewer, true)) {
		fprintf(stderr, "cannot build the star field\n");
		return 1;
	}
	int status = 1;
	QTimer::singleShot(1500, [&]() {
		QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
		status = screen.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
		app.quit();
	});
	app.exec();
	return status;
}
