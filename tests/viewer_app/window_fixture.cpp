// Viewer window test support.
#include "window_fixture.h"
#include "zel_test_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QApplication>

#include "viewer_config.h"

// Support for the viewer window tests: it locates the generated fixtures, reads and writes whole
// files, and builds synthetic RAW2 and damaged XISF images. It also supplies per-test setup that
// makes a scratch folder, resets the global viewer_config with its record path in that folder and
// swaps the dialog hooks for recorders. SetUp runs before each test and TearDown afterwards
// restores default hooks and removes the folder, so every test starts with an empty folder and no
// real dialogs.
std::string viewer_fixture_dir() {
	// Kept in a static, so the generator runs once per process and later calls return the same
	// folder.
	static std::string dir;
	if (!dir.empty())
		return dir;
	dir = zel_test::generated_fixtures("tests/viewer_app/make_viewer_fixtures.py", "viewer_app", "picture.jpg");
	return dir;
}

std::vector<char> read_file_bytes(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	// Reads up to the end of the file; a missing file gives an empty vector rather than an error.
	return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file_bytes(const std::string &path, const std::vector<char> &bytes) {
	// trunc drops any earlier content, so a shorter write leaves no old bytes behind.
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::vector<char> raw2_image(int width, int height, const std::string &tail) {
	std::vector<char> raw = { 'R', 'A', 'W', '2' };
	// Width, then height, each as four bytes least significant first.
	for (int v : { width, height })
		for (int i = 0; i < 4; i++)
			raw.push_back((char)(v >> (8 * i)));
	for (int i = 0; i < width * height; i++) {
		// Samples step by 977 modulo 65536 and are stored low byte first: sample 1 is 977, stored
		// as the bytes 0xD1 then 0x03.
		int v = (i * 977) & 0xFFFF;
		raw.push_back((char)v);
		raw.push_back((char)(v >> 8));
	}
	raw.insert(raw.end(), tail.begin(), tail.end());
	return raw;
}

std::vector<char> damaged_xisf() {
	auto xml = [](size_t position) {
		return "<xisf version=\"1.0\"><Image geometry=\"4:4:1\" sampleFormat=\"UInt16\" location=\"attachment:" + std::to_string(position) +
			":10\" compression=\"zlib+sh:32:1000000000000\"/></xisf>";
	};
	// The header's own length enters the attachment position, so it is built twice: first to
	// measure its length, then with position 16 plus that length, just past the preamble and
	// header; both texts are the same length while both numbers have three digits.
	std::string header = xml(100);
	header = xml(16 + header.size());
	std::vector<char> file = { 'X', 'I', 'S', 'F', '0', '1', '0', '0' };
	// The header length goes in as four bytes least significant first, and four zero bytes then
	// complete the 16-byte preamble.
	for (int i = 0; i < 4; i++)
		file.push_back((char)(header.size() >> (8 * i)));
	file.insert(file.end(), 4, 0);
	file.insert(file.end(), header.begin(), header.end());
	// Ten bytes of attachment data, matching the block length of 10 that the header declares.
	file.insert(file.end(), 10, 'z');
	return file;
}

void WindowTest::SetUp() {
	// Static storage lets the one QApplication, made on the first SetUp, outlive every test, and
	// it keeps argc valid for as long as the application exists.
	static int argc = 1;
	static char arg0[] = "test_viewer_window";
	static char *argv[] = { arg0, nullptr };
	static QApplication *app = new QApplication(argc, argv);
	(void)app;
	char name[] = "/tmp/zel_viewer_window_XXXXXX";
	// mkdtemp rewrites the XXXXXX in place, which is why name is a writable array.
	dir = mkdtemp(name);
	viewer_config_defaults(&viewer_config);
	viewer_config.log_level = 1;
	format_config_path(viewer_config_path, dir.c_str(), "zel_viewer.conf");
	// Messages and confirmations are recorded as "title|text" strings for the tests to compare.
	viewer_dialog_hooks.message = [this](QWidget *, const char *title, const char *text, QMessageBox::Icon) {
		messages.push_back(std::string(title) + "|" + text);
	};
	viewer_dialog_hooks.confirm = [this](QWidget *, const QString &title, const QString &text) {
		confirmations.push_back((title + "|" + text).toStdString());
		return confirm_answer;
	};
	// The open dialogs return whatever answer the test set beforehand.
	viewer_dialog_hooks.open_file = [this](QWidget *, const QString &, const QString &, const QString &, QString *) { return open_answer; };
	viewer_dialog_hooks.open_files = [this](QWidget *, const QString &, const QString &, const QString &, QString *) { return open_files_answer; };
	viewer_dialog_hooks.save_file = [](QWidget *, const QString &, const QString &, const QString &) { return QString(); };
}

void WindowTest::TearDown() {
	// Restoring default hooks keeps a later test from calling lambdas that capture this finished
	// fixture.
	viewer_dialog_hooks = viewer_dialogs();
	std::error_code ec;
	// The error_code form keeps a failed removal from throwing during teardown.
	std::filesystem::remove_all(dir, ec);
}

std::string WindowTest::copy_fixture(const std::string &name, const std::string &target) {
	std::string to = dir + "/" + (target.empty() ? name : target);
	// An existing target is overwritten; a missing fixture makes copy_file throw.
	std::filesystem::copy_file(viewer_fixture_dir() + "/" + name, to, std::filesystem::copy_options::overwrite_existing);
	return to;
}
