// File-name template expansion, the name rules, the image writer and the
// queue that saves frames in order on its own thread.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <mutex>
#include <vector>

#include "file_name_template.h"
#include "image_save_queue.h"
#include "zel_test_support.h"

namespace {

const QDateTime evening(QDate(2024, 1, 15), QTime(21, 14, 5));

capture_values snapshot() {
	capture_values s;
	s.object = " M 42 ";
	s.frame_type = "Light";
	s.filter = "Red";
	s.exposure = 1.5;
	s.width = 6248;
	s.height = 4176;
	s.bin_x = s.bin_y = 1;
	s.gain = 100;
	s.offset = 30;
	s.focuser_position = 12345;
	s.focuser_present = true;
	return s;
}

// A fatal ASSERT here returns only from this helper, not from the calling test, so a failed open
// lets the test go on and fail later on the missing file.
void touch(const std::string &folder, const char *name) {
	FILE *f = fopen((folder + "/" + name).c_str(), "w");
	ASSERT_NE(f, nullptr) << name;
	fclose(f);
}

// An unopenable file reads as "<missing>", so it never equals any expected content, not even the
// empty string.
std::string read_file(const QString &path) {
	QFile f(path);
	if (!f.open(QIODevice::ReadOnly))
		return "<missing>";
	return f.readAll().toStdString();
}

} // namespace

// Each case starts from a fresh snapshot(); set, when not null, changes only that case's copy, and
// the result is compared as UTF-8 text with the template as the failure message.
TEST(FileNameTemplate, Placeholders) {
	struct {
		const char *file_template;
		void (*set)(capture_values &);
		const char *expected;
	} cases[] = {
		{ "", nullptr, "M 42_2024-01-15_Light_Red" },
		{ "%o_%-D_%F_%C", [](capture_values &s) { s.object = ""; s.frame_type = ""; s.filter = " "; }, "unknown_2024-01-15_Light_NA" },
		{ "%2E|%E|%0E", nullptr, "1.50|2|2" },
		{ "%E", [](capture_values &s) { s.exposure = 0.005; }, "0.005" },
		{ "%E", [](capture_values &s) { s.exposure = 0.0005; }, "0.0005" },
		{ "%E", [](capture_values &s) { s.exposure = 30; }, "30" },
		{ "%E", [](capture_values &s) { s.exposure = 0.34; }, "0.3" },
		{ "%T", nullptr, "NA" },
		{ "%T|%7T|%2T", [](capture_values &s) { s.cooler_on = s.temperature_settable = true; s.temperature = -10; }, "-10|-10.00000|-10.00" },
		{ "%1T", [](capture_values &s) { s.cooler_on = true; s.temperature = -10; }, "NA" },
		{ "%.D %D %-H %.H %H", nullptr, "2024.01.15 20240115 21-14-05 21.14.05 211405" },
		{ "%R %B %G %O %P", nullptr, "6248x4176 BIN1 100 30 12345" },
		{ "%B", [](capture_values &s) { s.bin_x = 2; s.bin_y = 1; }, "BIN2x1" },
		{ "%P", [](capture_values &s) { s.focuser_present = false; }, "NA" },
		{ "%x_100%", nullptr, "_x_100_" },
		// A value is not protected from later steps; a "%" left becomes "_".
		{ "%o", [](capture_values &s) { s.object = "a%Gb"; }, "a100b" },
		{ "%o", [](capture_values &s) { s.object = "../etc/pass wd"; }, ".._etc_pass wd" },
		{ "%o", [](capture_values &s) { s.object = "Ω Cen:é"; }, "Ω Cen_é" },
		{ "%o/%F\\x", nullptr, "M 42_Light_x" },
	};
	// The folder stays empty, so no case here depends on files already present.
	zel_test::ScratchDir dir;
	for (auto &c : cases) {
		capture_values s = snapshot();
		if (c.set)
			c.set(s);
		// The empty template yields "M 42_2024-01-15_Light_Red", so the snapshot's " M 42 " comes
		// out trimmed and an empty template acts as object, date, frame type and filter joined by
		// "_".
		QString name = expand_file_name_template(QString::fromUtf8(c.file_template), s, evening, QString::fromStdString(dir.path), ".fits");
		EXPECT_EQ(name.toStdString(), c.expected) << c.file_template;
	}
}

TEST(FileNameTemplate, SequentialIndexFollowsTheFolder) {
	zel_test::ScratchDir dir;
	QString folder = QString::fromStdString(dir.path);
	capture_values s = snapshot();
	s.object = "M42";
	// "%2I" in an empty folder gives the first index in two digits, "01".
	EXPECT_EQ(expand_file_name_template("%o_%2I", s, evening, folder, ".fits"), "M42_01");
	// Every "%I" in one name gets the same index; the default is three digits, "%4I" gives four,
	// while "%9I" comes out as three, "001".
	EXPECT_EQ(expand_file_name_template("%o_%I_%I_%4I_%9I", s, evening, folder, ".fits"), "M42_001_001_0001_001");
	touch(dir.path, "M42_007_a001.fits");
	touch(dir.path, "M42_012_a001.xisf");    // another extension
	touch(dir.path, "M43_050_a001.fits");    // another prefix
	mkdir((dir.path + "/M42_090_a001.fits").c_str(), 0700);  // not a file
	// Only the ".fits" file with the "M42_" prefix counts, so the highest match is 007 and the
	// next index is 008; the ".xisf" file, the "M43" file and the directory are ignored.
	EXPECT_EQ(expand_file_name_template("%o_%I", s, evening, folder, ".fits"), "M42_008");
	// With a matching file present, "%6I" still gives "008", not six digits.
	EXPECT_EQ(expand_file_name_template("%o_%6I", s, evening, folder, ".fits"), "M42_008");
	// A "%" before the index stands as "_" in the names it is matched with.
	touch(dir.path, "M42_x041_a001.fits");
	// "%x" is left as "_x", so "M42_x041_a001.fits" is the file matched, and the index found is
	// 041 + 1 = 042.
	EXPECT_EQ(expand_file_name_template("%o%x%I", s, evening, folder, ".fits").toStdString(), "M42_x042");
}

TEST(FileNameTemplate, NamesAndExtensions) {
	// Slash, backslash, colon, star, question mark, quote, angle brackets, pipe and tab each
	// become "_".
	EXPECT_EQ(sanitize_file_name("a/b\\c:d*e?f\"g<h>i|j\tk").toStdString(), "a_b_c_d_e_f_g_h_i_j_k");
	// All the other punctuation shown is kept as is, "%" included.
	EXPECT_EQ(sanitize_file_name("-_. ()[]{}+=@#$%&!~^").toStdString(), "-_. ()[]{}+=@#$%&!~^");
	// An extension is kept only when it starts with a dot and has one to eight characters with no
	// slash after it; ".abcdefghi" (nine), "fits" (no dot), ".fi/ts", "./../x", "" and "." all
	// become ".bin".
	struct { const char *format, *extension; } formats[] = {
		{ ".fits", ".fits" }, { ".XISF", ".XISF" }, { ".raw", ".raw" }, { ".jpeg", ".jpeg" }, { ".abcdefgh", ".abcdefgh" },
		{ ".abcdefghi", ".bin" }, { "fits", ".bin" }, { ".fi/ts", ".bin" }, { "./../x", ".bin" }, { "", ".bin" }, { ".", ".bin" },
	};
	for (auto &f : formats)
		EXPECT_EQ(safe_file_extension(f.format).toStdString(), f.extension) << f.format;
	EXPECT_EQ(safe_file_extension(nullptr).toStdString(), ".bin");
	// A tail "_idx" plus three digits or "_3I", then "_" and 32 hex characters, is dropped; "_3I"
	// without "idx", "idx0071" and "idx07" keep their text and lose only the extension. Folder
	// parts of either separator are dropped, ".." leaves nothing, and bad characters become "_".
	struct { const char *remote, *base; } remotes[] = {
		{ "M42_Light_idx007_0123456789abcdef0123456789abcdef.fits", "M42_Light" },
		{ "M42_Light_idx_3I_0123456789abcdef0123456789abcdef.fits", "M42_Light" },
		{ "M42_Light_3I_0123456789abcdef0123456789abcdef.fits", "M42_Light_3I" },
		{ "M42_Light_idx0071.fits", "M42_Light_idx0071" },
		{ "M42_Light_idx07_0123456789abcdef0123456789abcdef.fits", "M42_Light_idx07" },
		{ "M42_Light.fits", "M42_Light" }, { "noext", "noext" },
		{ "M42_abc.fits", "M42_abc" },
		{ "../../etc/M42_x.fits", "M42_x" },
		{ "..\\..\\M42_y.fits", "M42_y" },
		{ "..", "" }, { "../..", "" }, { "", "" },
		{ "bad:name*.fits", "bad_name_" },
	};
	for (auto &r : remotes)
		EXPECT_EQ(remote_file_base_name(r.remote).toStdString(), r.base) << r.remote;
	// Before noon gives 'a', noon and later 'p'; the evening used in these tests is therefore 'p'.
	EXPECT_EQ(file_name_period(QDateTime(QDate(2024, 1, 15), QTime(11, 59))), 'a');
	EXPECT_EQ(file_name_period(QDateTime(QDate(2024, 1, 15), QTime(12, 0))), 'p');
}

TEST(ImageWriter, CountsUpAndNeverReplaces) {
	zel_test::ScratchDir dir;
	// Frames are readable as the umask allows: by the group here.
	mode_t mask = umask(002);
	QString folder = QString::fromStdString(dir.path) + "/";
	QString path, error;
	// The first payload holds NUL bytes, so its length is passed explicitly and the content
	// compare proves no stop at the first NUL.
	const std::string first = std::string("SIMPLE\0\x01\x02", 9), second = "second";
	ASSERT_TRUE(write_image_file(folder, "M 42_2024-01-15_Light_Red", 'p', ".fits", first.data(), first.size(), &path, &error)) << error.toStdString();
	EXPECT_EQ(path, folder + "M 42_2024-01-15_Light_Red_p001.fits");
	EXPECT_EQ(read_file(path), first);
	// A second write of the same base does not replace p001 but counts up to p002, and the earlier
	// file keeps its bytes.
	ASSERT_TRUE(write_image_file(folder, "M 42_2024-01-15_Light_Red", 'p', ".fits", second.data(), second.size(), &path, &error));
	EXPECT_EQ(path, folder + "M 42_2024-01-15_Light_Red_p002.fits");
	EXPECT_EQ(read_file(folder + "M 42_2024-01-15_Light_Red_p001.fits"), first);
	EXPECT_EQ(read_file(path), second);
	struct stat st;
	ASSERT_EQ(stat(path.toUtf8().constData(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0664u);
	// The umask is restored before further writes so they no longer depend on it.
	umask(mask);
	// Without a separator at the end of the folder, and an empty file.
	ASSERT_TRUE(write_image_file(QString::fromStdString(dir.path), "M42", 'r', ".xisf", nullptr, 0, &path, &error));
	EXPECT_EQ(path, folder + "M42_r001.xisf");
	EXPECT_EQ(read_file(path), "");
	// Only the three images, no temporary file left.
	EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(ImageWriter, LongNamesAreCutToFit) {
	zel_test::ScratchDir dir;
	QString folder = QString::fromStdString(dir.path) + "/";
	QString name;
	// Each "é" is two UTF-8 bytes, 400 in all, longer than the 255-byte limit a name is checked
	// against.
	for (int i = 0; i < 200; i++)
		name += QString::fromUtf8("é");  // 400 bytes
	QString path, error;
	ASSERT_TRUE(write_image_file(folder, name, 'a', ".fits", "x", 1, &path, &error)) << error.toStdString();
	QString file = path.mid(folder.size());
	// The cut keeps the whole name under 255 bytes while the "_a001.fits" tail and the start of
	// the base survive.
	EXPECT_LE(file.toUtf8().size(), 255);
	EXPECT_TRUE(file.endsWith("_a001.fits"));
	EXPECT_TRUE(file.startsWith(QString::fromUtf8("éé")));
	EXPECT_EQ(read_file(path), "x");
}

// A disk that fills up during the write (a file size limit stands for it):
// the failure is reported and no partial file stays.
TEST(ImageWriter, ShortWriteLeavesNothing) {
	zel_test::ScratchDir dir;
	QString folder = QString::fromStdString(dir.path) + "/";
	// 256 KiB of data against a 64 KiB file size limit, so the write must stop partway.
	std::string data(256 * 1024, 'x');
	QString path, error;
	struct rlimit old;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
	// Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
	// process.
	signal(SIGXFSZ, SIG_IGN);
	struct rlimit small = { 64 * 1024, old.rlim_max };
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	bool written = write_image_file(folder, "M42", 'p', ".fits", data.data(), data.size(), &path, &error);
	// The old limit and signal action come back right after the call, before any check, so the
	// checks and later tests run unlimited.
	setrlimit(RLIMIT_FSIZE, &old);
	signal(SIGXFSZ, SIG_DFL);
	EXPECT_FALSE(written);
	EXPECT_FALSE(error.isEmpty());
	// No entry of any kind is left, temporary or partial.
	EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// A folder that cannot take the file: reported, nothing written.
TEST(ImageWriter, UnwritableFolders) {
	zel_test::ScratchDir dir;
	touch(dir.path, "plain");
	QString path, error;
	// A folder path under a regular file cannot be created or written.
	QString not_a_folder = QString::fromStdString(dir.path) + "/plain/";
	EXPECT_FALSE(write_image_file(not_a_folder, "M42", 'p', ".fits", "abc", 3, &path, &error));
	// The intended path is still reported on failure.
	EXPECT_EQ(path, not_a_folder + "M42_p001.fits");
	EXPECT_FALSE(error.isEmpty());
	EXPECT_FALSE(write_image_file(QString::fromStdString(dir.path) + "/missing/", "M42", 'p', ".fits", "abc", 3, &path, &error));
	// The missing folder is not created; the scratch folder still holds only "plain".
	EXPECT_EQ(QDir(QString::fromStdString(dir.path)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{ "plain" });
}

namespace {

// A job saving data under "%o_%I" with the snapshot's object.
image_save_job save_job(const QString &folder, const std::string &data) {
	image_save_job job;
	// The shared string owns the bytes; data and size point into it, and owner keeps them alive
	// for as long as the job holds it.
	auto owned = std::make_shared<std::string>(data);
	job.data = owned->data();
	job.size = owned->size();
	job.owner = owned;
	job.folder = folder;
	job.extension = ".fits";
	// "%o_%I" with the trimmed snapshot object gives names like "M 42_001_p001.fits".
	job.file_template = "%o_%I";
	job.snapshot = snapshot();
	job.now = evening;
	return job;
}

} // namespace

// Frames queued in a burst get their sequential index in the order they
// were queued, each file holding its own frame; the results come in that
// order; the data are let go once written.
TEST(ImageSaveQueue, SavesInOrderAndLetsTheDataGo) {
	zel_test::ScratchDir dir;
	QString folder = QString::fromStdString(dir.path) + "/";
	image_save_queue queue;
	std::vector<QString> paths;
	std::mutex mutex;
	std::weak_ptr<const void> first_data;
	for (int i = 0; i < 6; i++) {
		// Frame i holds 100000 * (6 - i) bytes of letter 'a' + i; sizes fall from 600000 to
		// 100000, so a smaller later frame finishing first would show as a wrong index or content.
		image_save_job job = save_job(folder, std::string(100000 * (6 - i), (char)('a' + i)));
		if (i == 0)
			first_data = job.owner;
		queue.push(std::move(job), [&](const image_save_result &r) {
			// The result callback shares paths across threads, so each append is taken under the
			// mutex.
			std::lock_guard<std::mutex> guard(mutex);
			EXPECT_TRUE(r.written) << r.error.toStdString();
			paths.push_back(r.path);
		});
	}
	queue.wait();
	// After wait() nothing is pending, so every callback has already run.
	EXPECT_EQ(queue.pending(), 0);
	ASSERT_EQ(paths.size(), 6u);
	for (int i = 0; i < 6; i++) {
		// Frame i gets index i + 1 from the queue order, then "_p001" from the evening's period
		// and the writer's counter.
		EXPECT_EQ(paths[i], folder + QString("M 42_00%1_p001.fits").arg(i + 1));
		EXPECT_EQ(read_file(paths[i]), std::string(100000 * (6 - i), (char)('a' + i))) << i;
	}
	// Expired means nothing, the queue included, still holds the first frame's bytes after it was
	// written.
	EXPECT_TRUE(first_data.expired()) << "a written frame's data are released";
}

// Other file work goes in the same line as the frames.
TEST(ImageSaveQueue, WorkRunsInOrderWithTheFrames) {
	zel_test::ScratchDir dir;
	QString folder = QString::fromStdString(dir.path) + "/";
	std::vector<std::string> order;
	std::mutex mutex;
	auto note = [&](const std::string &what) {
		std::lock_guard<std::mutex> guard(mutex);
		order.push_back(what);
	};
	{
		image_save_queue queue;
		// The 2 MB first frame takes a while to write; the work item queued after it only sees its
		// file if the queue runs items in order.
		queue.push(save_job(folder, std::string(2000000, 'a')), [&](const image_save_result &r) { note(r.written ? "frame" : "failed"); });
		queue.push_work([&] { note(zel_test::exists(dir.path + "/M 42_001_p001.fits") ? "work after the frame" : "work too early"); });
		queue.push(save_job(folder, "b"), [&](const image_save_result &r) { note(r.written ? "frame" : "failed"); });
		queue.push_work([&] { note("last"); });
	}
	EXPECT_EQ(order, (std::vector<std::string>{ "frame", "work after the frame", "frame", "last" }));
}

// Destroying the queue writes what is queued first; a job that cannot be
// written reports why, and the ones after it are still written.
TEST(ImageSaveQueue, DrainsOnDestructionAndReportsFailures) {
	zel_test::ScratchDir dir;
	QString folder = QString::fromStdString(dir.path) + "/";
	touch(dir.path, "plain");
	std::vector<image_save_result> results;
	{
		image_save_queue queue;
		auto keep = [&](const image_save_result &r) { results.push_back(r); };
		queue.push(save_job(folder, std::string(3000000, 'x')), keep);
		// This job's folder lies under a regular file, so its write fails while the jobs around it
		// still succeed.
		queue.push(save_job(folder + "plain/", "lost"), keep);
		image_save_job batch = save_job(folder, "from the server");
		// Without the template the base is used as given, and the file below comes out as
		// "M42_Light_r001.fits", with 'r' rather than the evening's 'p'.
		batch.use_template = false;
		batch.base = "M42_Light";
		queue.push(std::move(batch), keep);
	}
	// All three results are in once the queue's destructor returns, the failed one included.
	ASSERT_EQ(results.size(), 3u);
	EXPECT_TRUE(results[0].written);
	EXPECT_EQ(read_file(folder + "M 42_001_p001.fits"), std::string(3000000, 'x'));
	EXPECT_FALSE(results[1].written);
	EXPECT_FALSE(results[1].error.isEmpty());
	EXPECT_TRUE(results[2].written);
	EXPECT_EQ(results[2].path, folder + "M42_Light_r001.fits");
	EXPECT_EQ(read_file(results[2].path), "from the server");
}
