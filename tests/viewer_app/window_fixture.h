// Viewer window test support: generated fixtures, a scratch folder, a window
// whose members the tests can read, and dialog hooks that record messages.
#ifndef ZEL_TEST_WINDOW_FIXTURE_H
#define ZEL_TEST_WINDOW_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <QStringList>

#include "viewer_window.h"

// Folder of the generated fixtures (made once per build tree).
std::string viewer_fixture_dir();
std::vector<char> read_file_bytes(const std::string &path);
void write_file_bytes(const std::string &path, const std::vector<char> &bytes);
// A minimal INDIGO RAW2 image of width x height with a ramp of samples.
std::vector<char> raw2_image(int width, int height, const std::string &tail = "");
// A 4 x 4 16-bit XISF whose zlib+sh block of 10 bytes declares items of
// 1000000000000 bytes (damaged).
std::vector<char> damaged_xisf();

class TestWindow : public ViewerWindow {
public:
	TestWindow() : ViewerWindow(nullptr, "Zel Viewer", "Zel Image Viewer") {}
	using ViewerWindow::file_data;
	using ViewerWindow::file_size;
	using ViewerWindow::folder_files;
	using ViewerWindow::image_ext;
	using ViewerWindow::image_path;
	using ViewerWindow::is_busy;
	using ViewerWindow::requests_pending;
	using ViewerWindow::info_dialog;
	using ViewerWindow::last_frame;
	using ViewerWindow::last_frame_path;
	using ViewerWindow::preview;
	using ViewerWindow::stacker;
	using ViewerWindow::viewer;
	using ViewerWindow::dragEnterEvent;
	using ViewerWindow::dropEvent;
};

// Each test gets an empty scratch folder, a fresh record file in it and
// recording dialog hooks (answers set by the test).
class WindowTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	// Copies fixture name into the scratch folder (as target when given).
	std::string copy_fixture(const std::string &name, const std::string &target = "");
	std::string dir;
	std::vector<std::string> messages;       // "title|text"
	bool confirm_answer = false;
	std::vector<std::string> confirmations;
	QString open_answer;
	QStringList open_files_answer;
};

#endif
