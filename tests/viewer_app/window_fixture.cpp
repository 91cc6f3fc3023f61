// Viewer window test support.
#include "window_fixture.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QApplication>

#include "viewer_config.h"

namespace {

std::string env_or(const char *name, const char *fallback) {
	const char *v = getenv(name);
	return v && *v ? v : fallback;
}

double mtime(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? (double)st.st_mtime : -1;
}

}  // namespace

std::string viewer_fixture_dir() {
	static std::string dir;
	if (!dir.empty())
		return dir;
	std::string script = env_or("ZEL_SOURCE_DIR", ZEL_TEST_SOURCE_DIR) + "/tests/viewer_app/make_viewer_fixtures.py";
	std::string base = env_or("ZEL_BINARY_DIR", ZEL_TEST_BINARY_DIR) + "/fixtures";
	std::string target = base + "/viewer_app";
	mkdir(base.c_str(), 0755);
	int lock = open((target + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
	if (lock >= 0)
		flock(lock, LOCK_EX);
	if (mtime(target + "/picture.jpg") < mtime(script)) {
		std::string command = "rm -rf '" + target + "' && /usr/bin/python3 '" + script + "' '" + target + "'";
		if (system(command.c_str()) != 0)
			ADD_FAILURE() << "fixture script failed: " << command;
	}
	if (lock >= 0)
		close(lock);
	dir = target;
	return dir;
}

std::vector<char> read_file_bytes(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file_bytes(const std::string &path, const std::vector<char> &bytes) {
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::vector<char> raw2_image(int width, int height, const std::string &tail) {
	std::vector<char> raw = { 'R', 'A', 'W', '2' };
	for (int v : { width, height })
		for (int i = 0; i < 4; i++)
			raw.push_back((char)(v >> (8 * i)));
	for (int i = 0; i < width * height; i++) {
		int v = (i * 977) & 0xFFFF;
		raw.push_back((char)v);
		raw.push_back((char)(v >> 8));
	}
	raw.insert(raw.end(), tail.begin(), tail.end());
	return raw;
}

void WindowTest::SetUp() {
	static int argc = 1;
	static char arg0[] = "test_viewer_window";
	static char *argv[] = { arg0, nullptr };
	static QApplication *app = new QApplication(argc, argv);
	(void)app;
	char name[] = "/tmp/zel_viewer_window_XXXXXX";
	dir = mkdtemp(name);
	viewer_config_defaults(&viewer_config);
	viewer_config.log_level = 1;
	format_config_path(viewer_config_path, dir.c_str(), "zel_viewer.conf");
	viewer_dialog_hooks.message = [this](QWidget *, const char *title, const char *text, QMessageBox::Icon) {
		messages.push_back(std::string(title) + "|" + text);
	};
	viewer_dialog_hooks.confirm = [this](QWidget *, const QString &title, const QString &text) {
		confirmations.push_back((title + "|" + text).toStdString());
		return confirm_answer;
	};
	viewer_dialog_hooks.open_file = [this](QWidget *, const QString &, const QString &, const QString &, QString *) { return open_answer; };
	viewer_dialog_hooks.open_files = [this](QWidget *, const QString &, const QString &, const QString &, QString *) { return open_files_answer; };
	viewer_dialog_hooks.save_file = [](QWidget *, const QString &, const QString &, const QString &) { return QString(); };
}

void WindowTest::TearDown() {
	viewer_dialog_hooks = viewer_dialogs();
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
}

std::string WindowTest::copy_fixture(const std::string &name, const std::string &target) {
	std::string to = dir + "/" + (target.empty() ? name : target);
	std::filesystem::copy_file(viewer_fixture_dir() + "/" + name, to, std::filesystem::copy_options::overwrite_existing);
	return to;
}
