// Imager window test support: one QApplication, a settings record and a
// configuration folder of the test's own, and waiting on the event loop.
#ifndef ZEL_IMAGER_WINDOW_TEST_H
#define ZEL_IMAGER_WINDOW_TEST_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imager_config.h"
#include "imager_window.h"
#include "zel_test_support.h"

class ImagerWindowTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	// Builds the window from conf as it stands.
	ImagerWindow *make_window();
	std::unique_ptr<zel_test::ScratchDir> dir;
	std::unique_ptr<ImagerWindow> window;
};

// Runs the event loop until done() holds (at most a minute); returns done().
bool run_events_until(const std::function<bool()> &done);

// Shows the window at 1200 x 800 on one of its main tabs, for a screenshot
// (window->grab()) that a person looks at; false when it did not show.
bool show_for_screenshot(ImagerWindow *window, int tab);

// Hands the window a 16 x 12 8-bit FITS frame of the device's CCD_IMAGE (the
// cards given come before END), as a finished download hands it; the window
// frees the copies. Returns the item handed over.
indigo_item *arrive_fits_frame(ImagerWindow *window, const char *device, const std::vector<std::string> &cards = {});

// Whether the property's copy, which the window's tasks read, is in state.
// The layer's record changes before that copy: a test that acts on what the
// record says could act before the window may.
bool copied_state(const char *device, const char *property, indigo_property_state state);

#endif
