// The window's servers: saved services connected at start and saved at the
// end, the guiding log by night date, the ACL actions, the control-panel
// launcher's failure line and a shutdown with launcher tasks still running.
#include "window_test.h"
#include "zel_test_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTextEdit>

#include "indigo_test_support.h"
#include "property_cache.h"
#include "service_text.h"
#include "utils.h"

namespace {

void write_text(const std::string &path, const std::string &text) {
	FILE *file = fopen(path.c_str(), "w");
	ASSERT_NE(file, nullptr);
	fputs(text.c_str(), file);
	fclose(file);
}

size_t count(const std::string &text, const std::string &part) {
	size_t n = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		n++;
	return n;
}

} // namespace

TEST_F(ImagerWindowTest, SavedManualServiceConnectsAtStartAndIsSavedAtTheEnd) {
	fake_server server({ "--agents" });
	ASSERT_GT(server.port(), 0);
	std::string services = dir->file("zel_imager.services");
	std::string line = "fake@127.0.0.1:" + std::to_string(server.port()) + ", M, 1\n";
	write_text(services, line + "later@remote.example:7624, A, 0\n");
	make_window();
	// The window's client asks the server for its properties.
	EXPECT_FALSE(server.wait_event({ "\"client\"" }, 60000).empty());
	EXPECT_TRUE(run_events_until([] { return property_cache::get("Imager Agent", "AGENT_IMAGER_BATCH") != nullptr; }));
	window.reset();
	EXPECT_EQ(zel_test::read_text_file(services), line + "later@remote.example:7624, A, 0\n");
}

TEST_F(ImagerWindowTest, GuidingLogAppendsToTheFileOfTheNight) {
	snprintf(conf.data_dir, sizeof(conf.data_dir), "%s", dir->path.c_str());
	make_window();
	window->on_guider_save_log(true);
	window->on_guider_save_log(false);
	window->on_guider_save_log(true);
	window->on_guider_save_log(false);
	char folder[SERVICE_PATH_SIZE];
	char path[SERVICE_PATH_SIZE];
	ASSERT_TRUE(get_output_dir(folder, conf.data_dir));
	ASSERT_TRUE(night_log_path(path, folder, "guiding", time(nullptr)));
	std::string text = zel_test::read_text_file(path);
	EXPECT_EQ(count(text, "Log started at "), 2u) << text;
	EXPECT_EQ(count(text, "Log finished at "), 2u) << text;
	EXPECT_TRUE(conf.guider_save_log == 0);
}

TEST_F(ImagerWindowTest, AclClearAndLogLevelsAreStored) {
	make_window();
	ASSERT_TRUE(indigo_add_device_token("CCD Imager", 0x1234));
	window->on_acl_clear_act();
	EXPECT_EQ(indigo_get_device_token("CCD Imager"), 0u);
	EXPECT_TRUE(window->message_log()->toPlainText().contains("Device ACL cleared"));
	window->on_log_trace();
	EXPECT_EQ(conf.indigo_log_level, 5);
	window->on_log_error();
	EXPECT_EQ(conf.indigo_log_level, 1);
}

TEST_F(ImagerWindowTest, MissingControlPanelIsReportedAndShutdownWaitsForLaunchers) {
	std::string home = dir->file("home");
	setenv("XDG_DATA_HOME", home.c_str(), 1);
	setenv("XDG_DATA_DIRS", home.c_str(), 1);
	make_window();
	window->on_start_control_panel_act();
	QTextEdit *log = window->message_log();
	EXPECT_TRUE(run_events_until([&] { return log->toPlainText().contains("Error: Zel Control Panel could not be started. Is it installed?"); }));
	// Launchers still running at the end must not reach the destroyed window.
	for (int i = 0; i < 8; i++)
		window->on_start_control_panel_act();
	window.reset();
	QCoreApplication::processEvents();
	unsetenv("XDG_DATA_HOME");
	unsetenv("XDG_DATA_DIRS");
}

// Switched on twice in one night, the INDIGO log appends to the night's file.
// The switch redirects standard error, so it runs in a child process.
TEST_F(ImagerWindowTest, IndigoLogAppendsWhenSwitchedOnTwice) {
	// The child runs this body again: it keeps the parent's folder.
	if (getenv("ZEL_INDIGO_LOG_TEST_DIR") == nullptr)
		setenv("ZEL_INDIGO_LOG_TEST_DIR", dir->path.c_str(), 1);
	snprintf(conf.data_dir, sizeof(conf.data_dir), "%s", getenv("ZEL_INDIGO_LOG_TEST_DIR"));
	char folder[SERVICE_PATH_SIZE];
	char path[SERVICE_PATH_SIZE];
	ASSERT_TRUE(get_output_dir(folder, conf.data_dir));
	ASSERT_TRUE(night_log_path(path, folder, "indigo", time(nullptr)));
	write_text(path, "earlier line\n");
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT({
		make_window();
		window->on_indigo_save_log(true);
		fprintf(stderr, "first session\n");
		window->on_indigo_save_log(true);
		fprintf(stderr, "second session\n");
		fflush(stderr);
		dir.reset();   // the child's own settings folder: _exit runs no destructor
		_exit(0);
	}, ::testing::ExitedWithCode(0), "");
	std::string text = zel_test::read_text_file(path);
	EXPECT_EQ(text.compare(0, 13, "earlier line\n"), 0) << text;
	EXPECT_EQ(count(text, "first session\n"), 1u) << text;
	EXPECT_EQ(count(text, "second session\n"), 1u) << text;
	EXPECT_LT(text.find("first session"), text.find("second session")) << text;
}
