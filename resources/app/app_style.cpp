// Fonts and style sheet installed by the programs at start-up.
#include "app_style.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QVersionNumber>

#include "indigo_base.h"

// Registers the compiled-in resource collections, so that the ":/..." paths below resolve.
static void init_resources() {
	Q_INIT_RESOURCE(app_resources);
	Q_INIT_RESOURCE(app_fonts);
}

void init_app_resources() {
	// Both installers call this first; the static flag turns every later call into a no-op.
	static bool done = false;
	if (!done) {
		init_resources();
		done = true;
	}
}

// Registers the files in order; returns the id of the first (-1 on failure).
static int add_fonts(const char *const *files, int count) {
	// Only the first file's id is returned, so a failure on a later style does not change the
	// result, and the family name comes from the first file.
	int first = -1;
	for (int i = 0; i < count; i++) {
		int id = QFontDatabase::addApplicationFont(files[i]);
		if (i == 0)
			first = id;
	}
	return first;
}

void install_app_fonts(QApplication &app) {
	init_app_resources();
	static const char *const hack[] = { ":/fonts/Hack-Regular.ttf", ":/fonts/Hack-Bold.ttf", ":/fonts/Hack-Italic.ttf", ":/fonts/Hack-BoldItalic.ttf" };
	int id = add_fonts(hack, 4);
	if (id < 0) {
		indigo_error("Failed to load embedded Hack Mono font, using system default.");
	} else {
		QStringList families = QFontDatabase::applicationFontFamilies(id);
		if (!families.isEmpty())
			QFont::insertSubstitution("monospace", families.first());
	}
	static const char *const dejavu[] = { ":/fonts/DejaVuSans.ttf", ":/fonts/DejaVuSans-Bold.ttf", ":/fonts/DejaVuSans-Oblique.ttf", ":/fonts/DejaVuSans-BoldOblique.ttf", ":/fonts/DejaVuSans-ExtraLight.ttf" };
	id = add_fonts(dejavu, 5);
	QFont font;
	if (id < 0) {
		indigo_error("Failed to load embedded DejaVu Sans font, using system default.");
		// Size 10 points, weight 57, not italic; the same settings are used when the embedded
		// family loads.
		font = QFont("SansSerif", 10, 57, false);
		font.setStyleHint(QFont::SansSerif);
	} else {
		QStringList families = QFontDatabase::applicationFontFamilies(id);
		font = QFont(families.isEmpty() ? QString() : families.first(), 10, 57, false);
	}
	font.setKerning(false);
	app.setFont(font);
}

void install_app_style_sheet(QApplication &app) {
	init_app_resources();
	// The style sheet is chosen by the Qt version found at run time; if the file cannot be opened,
	// no style sheet is set.
	bool recent = QVersionNumber::fromString(qVersion()) >= QVersionNumber(5, 13, 0);
	QFile file(recent ? ":qdarkstyle/style-5.13.qss" : ":qdarkstyle/style.qss");
	if (file.open(QFile::ReadOnly | QFile::Text))
		app.setStyleSheet(QString::fromUtf8(file.readAll()));
}
