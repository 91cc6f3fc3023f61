// Imager window test support.
#include "window_test.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QWindow>

#include "indigo_base.h"
#include "property_cache.h"

void ImagerWindowTest::SetUp() {
	static int argc = 1;
	static char arg0[] = "test_imager_window";
	static char *argv[] = { arg0, nullptr };
	// Created once and never deleted, so every test in the process shares one application; argc
	// and argv are static because it keeps referring to them.
	static QApplication *app = new QApplication(argc, argv);
	(void)app;
	indigo_set_log_level(INDIGO_LOG_ERROR);
	dir.reset(new zel_test::ScratchDir);
	// The window's settings go to this test's scratch folder; TearDown empties the name again.
	snprintf(config_folder, sizeof(config_folder), "%s", dir->path.c_str());
	imager_config_defaults(&conf);
}

void ImagerWindowTest::TearDown() {
	// The window is destroyed first, while the folder still exists; only then is the name cleared
	// and the folder removed.
	window.reset();
	config_folder[0] = 0;
	dir.reset();
}

ImagerWindow *ImagerWindowTest::make_window() {
	window.reset(new ImagerWindow);
	return window.get();
}

bool run_events_until(const std::function<bool()> &done) {
	QElapsedTimer safety;
	safety.start();
	// Each pass handles events for at most 50 ms, so done() is checked again at least that often.
	while (!done() && safety.elapsed() < 60000)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
	// Checked once more, so a condition met right at the deadline still counts.
	return done();
}

bool copied_state(const char *device, const char *property, indigo_property_state state) {
	property_copy p = property_cache::copy(device, property);
	// False when the cache holds no copy of the property.
	return p && p->state == state;
}

bool show_for_screenshot(ImagerWindow *window, int tab) {
	window->tools_tabbar()->setCurrentIndex(tab);
	window->resize(1200, 800);
	window->show();
	return run_events_until([window] { return window->windowHandle() && window->windowHandle()->isExposed(); });
}

indigo_item *arrive_fits_frame(ImagerWindow *window, const char *device, const std::vector<std::string> &cards) {
	std::vector<std::string> all = { "SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                    2",
		"NAXIS1  =                   16", "NAXIS2  =                   12" };
	all.insert(all.end(), cards.begin(), cards.end());
	all.push_back("END");
	std::string header;
	for (const std::string &card : all)
		header += card + std::string(80 - card.size(), ' ');
	// One 2880-byte header block; the data block after it is also 2880 bytes, more than the 16 x
	// 12 = 192 pixels need.
	header.resize(2880, ' ');
	std::string fits = header + std::string(2880, '\x40');
	indigo_property *property = (indigo_property *)calloc(1, sizeof(indigo_property));
	snprintf(property->device, sizeof(property->device), "%s", device);
	strcpy(property->name, "CCD_IMAGE");
	property->type = INDIGO_BLOB_VECTOR;
	indigo_item *item = (indigo_item *)calloc(1, sizeof(indigo_item));
	strcpy(item->name, "IMAGE");
	strcpy(item->blob.format, ".fits");
	item->blob.value = malloc(fits.size());
	memcpy(item->blob.value, fits.data(), fits.size());
	item->blob.size = (long)fits.size();
	window->on_create_preview(property, item, false, 0);
	return item;
}
