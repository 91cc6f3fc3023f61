// The zel_viewer program: "-s 2 FILE" under offscreen Qt saves the view next
// to FILE and exits 0; the PNG holds the library's stretched preview.
#include "window_fixture.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRect>

#include "image_dispatch.h"
#include "image_preview.h"

namespace {

// Runs the program with its configuration in dir; returns the exit status.
// A run still going after safety_seconds is killed (status 137).
int run_viewer(const std::string &dir, const std::string &args, int safety_seconds = 0) {
	std::string limit = safety_seconds > 0 ? "timeout -s KILL " + std::to_string(safety_seconds) + " " : "";
	std::string command = "XDG_CONFIG_HOME='" + dir + "/config' QT_QPA_PLATFORM=offscreen " + limit + "'" ZEL_VIEWER_PROGRAM "' " + args + " > '" + dir + "/viewer.log' 2>&1";
	int status = system(command.c_str());
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The grey (r == g == b) area of a view grab: the picture of a mono image.
QRect grey_area(const QImage &view) {
	QRect area;
	for (int y = 0; y < view.height(); y++)
		for (int x = 0; x < view.width(); x++) {
			QRgb p = view.pixel(x, y);
			if (qRed(p) == qGreen(p) && qGreen(p) == qBlue(p))
				area |= QRect(x, y, 1, 1);
		}
	return area;
}

// Share of view pixels in area that match the picture pixel they show (within 1).
double matching_share(const QImage &view, const QRect &area, const QImage &picture) {
	int match = 0, total = 0;
	for (int y = area.top(); y <= area.bottom(); y++)
		for (int x = area.left(); x <= area.right(); x++) {
			int ix = (int)((x - area.left() + 0.5) * picture.width() / area.width());
			int iy = (int)((y - area.top() + 0.5) * picture.height() / area.height());
			total++;
			match += abs(qGray(view.pixel(x, y)) - qGray(picture.pixel(ix, iy))) <= 1;
		}
	return total ? (double)match / total : 0;
}

}  // namespace

TEST_F(WindowTest, SaveOptionWritesTheStretchedViewAndExits) {
	std::string image = copy_fixture("blocks.fits");
	ASSERT_EQ(run_viewer(dir, "-s 2 '" + image + "'"), 0) << read_file_bytes(dir + "/viewer.log").data();
	QImage view(QString::fromStdString(dir + "/blocks_view.png"));
	ASSERT_FALSE(view.isNull());
	QRect area = grey_area(view);
	ASSERT_GT(area.width(), 100);
	EXPECT_NEAR((double)area.width() / area.height(), 128.0 / 96.0, 0.02) << "the whole image, fitted";

	std::vector<char> bytes = read_file_bytes(image);
	auto build = [&](uint8_t preset) {
		return std::unique_ptr<preview_image>(create_file_preview((const uint8_t *)bytes.data(), bytes.size(), ".fits", make_stretch_config(preset, 0, 0)));
	};
	std::unique_ptr<preview_image> normal = build(3), none = build(0);
	ASSERT_TRUE(normal && none);
	EXPECT_GT(matching_share(view, area, *normal), 0.97);
	EXPECT_LT(matching_share(view, area, *none), 0.5) << "the stored stretch, not another";

	// The record was written at exit.
	EXPECT_EQ(read_file_bytes(dir + "/config/zel_viewer.conf").size(), 4232u);
}

// Unattended, a file that does not open ends the run at once with status 1
// and its reason on standard error; no dialog waits. (The safety timeout only
// ends a hung run, whose status then fails the test.)
TEST_F(WindowTest, SaveOptionExitsWithAnErrorWhenTheFileDoesNotOpen) {
	write_file_bytes(dir + "/notes.png", { 'h', 'e', 'l', 'l', 'o' });
	write_file_bytes(dir + "/damaged.xisf", damaged_xisf());
	struct { const char *file, *reason; } cases[] = {
		{ "missing.fits", "No such file or directory" },
		{ "notes.png", "Does not seem to be a supported image format." },
		{ "damaged.xisf", "XISF: Shuffle item size 1000000000000 larger than the block" },
	};
	for (auto &c : cases) {
		EXPECT_EQ(run_viewer(dir, "-s 1 '" + dir + "/" + c.file + "'", 100), 1) << c.file;
		std::vector<char> log = read_file_bytes(dir + "/viewer.log");
		std::string text(log.begin(), log.end());
		EXPECT_NE(text.find(c.reason), std::string::npos) << c.file << ": " << text;
		EXPECT_EQ(text.find("Auto-save scheduled"), std::string::npos) << c.file;
	}
}

TEST_F(WindowTest, SaveOptionWithoutAnImageOnlyQuits) {
	EXPECT_EQ(run_viewer(dir, "-s 1"), 0);
	std::vector<char> log = read_file_bytes(dir + "/viewer.log");
	EXPECT_NE(std::string(log.begin(), log.end()).find("Cannot save view: No image is currently loaded."), std::string::npos);
}

TEST_F(WindowTest, SaveViewOnRequestAndTheDefaultName) {
	std::string image = copy_fixture("a.fits", "m42.fits");
	TestWindow window;
	window.open_image(QString::fromStdString(image));
	EXPECT_EQ(window.auto_save_path(), QString::fromStdString(dir + "/m42_view.png"));
	EXPECT_EQ(view_png_path("/data/m42.tar.fits"), QString("/data/m42.tar_view.png"));
	std::string target = dir + "/chosen.png";
	viewer_dialog_hooks.save_file = [&](QWidget *, const QString &, const QString &name, const QString &) {
		EXPECT_EQ(name, QString::fromStdString(dir + "/m42_view.png"));
		return QString::fromStdString(target);
	};
	window.show();
	window.on_save_preview_act();
	QImage saved(QString::fromStdString(target));
	EXPECT_FALSE(saved.isNull());
	EXPECT_TRUE(messages.empty());
	EXPECT_FALSE(window.save_view(QString::fromStdString(dir + "/missing/x.png"), true));
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0], "Save View|Failed to save view image.");
}

// A save that fails part-way (the file-size limit stops the write) keeps the
// picture it was to replace whole and leaves nothing beside it.
TEST_F(WindowTest, FailedSaveViewKeepsTheOldPicture) {
	std::string image = copy_fixture("a.fits", "m42.fits");
	TestWindow window;
	window.open_image(QString::fromStdString(image));
	window.show();
	const std::string old_bytes(100, 'o');
	write_file_bytes(dir + "/m42_view.png", std::vector<char>(old_bytes.begin(), old_bytes.end()));
	struct rlimit saved;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
	struct rlimit small = saved;
	small.rlim_cur = 16;
	void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	const bool ok = window.save_view(window.auto_save_path(), false);
	setrlimit(RLIMIT_FSIZE, &saved);
	signal(SIGXFSZ, handler);
	EXPECT_FALSE(ok);
	std::vector<char> bytes = read_file_bytes(dir + "/m42_view.png");
	EXPECT_EQ(std::string(bytes.begin(), bytes.end()), old_bytes);
	EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QStringList("m42_view.png*"), QDir::Files | QDir::Hidden), QStringList({ "m42_view.png" }));
}
