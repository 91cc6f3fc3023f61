// Quick stack counters and states; RAW to FITS conversion: summaries, names,
// no overwriting without asking, no partial output, astropy and our reader.
#include "window_fixture.h"

#include <stdio.h>
#include <sys/stat.h>
#include <filesystem>

#include "image_dispatch.h"
#include "image_preview.h"
#include "imageviewer.h"
#include "live_stacker.h"
#include "raw_convert.h"

namespace {

// Wraps a std::string path as the QString that the fixture's dialog answers and the window's title
// and text are compared with.
QString q(const std::string &s) {
	return QString::fromStdString(s);
}

}  // namespace

TEST_F(WindowTest, QuickStackCountsAndSwitchesBetweenStackAndLastFrame) {
	// c.FITS has an upper-case extension and is still stacked (three frames below). The JPEG,
	// small.fits and the text file are used later as inputs that do not stack.
	std::string a = copy_fixture("a.fits"), b = copy_fixture("b.fits"), c = copy_fixture("c.FITS");
	std::string jpg = copy_fixture("picture.jpg"), small = copy_fixture("small.fits");
	std::string text = dir + "/notes.txt";
	write_file_bytes(text, { 'x' });
	TestWindow window;
	viewer_config.show_statistics = 1;

	// The fixture's multi-file dialog returns open_files_answer, and on_quick_stack_act stacks
	// that list in order. When all three succeed, no summary message is shown.
	open_files_answer = QStringList({ q(a), q(b), q(c) });
	window.on_quick_stack_act();
	EXPECT_TRUE(messages.empty());
	EXPECT_EQ(window.stacker->frameCount, 3);
	EXPECT_TRUE(window.viewer->isShowingStack());
	EXPECT_EQ(window.windowTitle(), QString("Zel Imager - Quick Stack"));
	EXPECT_EQ(window.viewer->text(), QString("Quick Stack [96 x 64]"));
	ASSERT_TRUE(window.preview);
	// The stack is held as F04, while the last single frame below shows as Y02. image_path and
	// last_frame_path both name the last file stacked, c.
	EXPECT_EQ(window.preview->m_pix_format, PIX_FMT_F04);
	EXPECT_EQ(std::string(window.image_path), c);
	EXPECT_EQ(std::string(window.last_frame_path), c);

	// The stack button (or next) shows the last frame; again shows the stack.
	window.on_image_next_act();
	// on_image_next_act leaves the stack for the last frame instead of moving on to another file,
	// and the title switches to that frame's path.
	EXPECT_FALSE(window.viewer->isShowingStack());
	EXPECT_EQ(window.windowTitle(), q("Zel Imager - " + c));
	EXPECT_EQ(window.preview->m_pix_format, PIX_FMT_Y02);
	window.viewer->setShowingStack(true);
	EXPECT_EQ(window.windowTitle(), QString("Zel Imager - Quick Stack"));

	// Each run starts a new stack, so frameCount is that run's successes, not a running total. The
	// summary is "title|body": the JPEG counts as unsupported, while small.fits, the text file and
	// the missing gone.fits count as failed.
	struct { QStringList files; int stacked; const char *summary; } runs[] = {
		{ { q(a), q(b), q(jpg) }, 2, "Quick Stack|2 file(s) stacked successfully.\n0 file(s) failed.\n1 file(s) unsupported." },
		{ { q(a), q(small), q(text), q(dir + "/gone.fits"), q(b) }, 2, "Quick Stack|2 file(s) stacked successfully.\n3 file(s) failed.\n0 file(s) unsupported." },
	};
	for (auto &r : runs) {
		messages.clear();
		open_files_answer = r.files;
		window.on_quick_stack_act();
		EXPECT_EQ(window.stacker->frameCount, r.stacked) << r.summary;
		ASSERT_EQ(messages.size(), 1u) << r.summary;
		EXPECT_EQ(messages[0], r.summary);
	}

	// Choosing nothing leaves the shown stack as it was.
	open_files_answer.clear();
	// An empty selection leaves the stack of two from the last run in place.
	window.on_quick_stack_act();
	EXPECT_EQ(window.stacker->frameCount, 2);
	EXPECT_TRUE(window.viewer->isShowingStack());

	// The open dialog, even cancelled, ends the quick stack.
	open_answer.clear();
	// With open_answer empty the open dialog counts as cancelled, yet frameCount drops to 0 and
	// last_frame is cleared.
	window.on_image_open_act();
	EXPECT_EQ(window.stacker->frameCount, 0);
	EXPECT_FALSE(window.last_frame);
}

TEST_F(WindowTest, RawToFitsSummariesAndOutputNames) {
	// The dot in the folder name "night.2024" must not be taken as an extension, so the
	// extensionless "frame" becomes frame.fits.
	std::filesystem::create_directory(dir + "/night.2024");
	std::vector<std::string> good = { dir + "/m42_001.raw", dir + "/m42_002.RAW", dir + "/night.2024/frame" };
	for (auto &path : good)
		write_file_bytes(path, raw2_image(6, 4, "SIMPLE=T;BAYERPAT='RGGB';"));
	TestWindow window;
	open_files_answer.clear();
	for (auto &path : good)
		open_files_answer << q(path);
	// Three good inputs give a single line; a "failed to convert" line appears only when a
	// conversion fails (see the second run).
	window.on_image_raw_to_fits();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0], "RAW to FITS conversion results|3 file(s) succeessfully converted.");
	for (const char *name : { "/m42_001.fits", "/m42_002.fits", "/night.2024/frame.fits" })
		EXPECT_TRUE(std::filesystem::exists(dir + name)) << name;

	std::string broken = dir + "/broken.raw";
	// This file starts with "RAW2" and must fail to convert; broken.fits must not appear
	// afterwards.
	write_file_bytes(broken, { 'R', 'A', 'W', '2', 9, 0, 0, 0, 9, 0, 0, 0, 1, 2 });
	messages.clear();
	open_files_answer = QStringList({ q(dir + "/m42_001.raw"), q(broken) });
	window.on_image_raw_to_fits();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0], "RAW to FITS conversion results|1 file(s) succeessfully converted.\n1 file(s) failed to convert.");
	EXPECT_FALSE(std::filesystem::exists(dir + "/broken.fits")) << "a failed conversion leaves nothing";
	// m42_001.fits from the first run is overwritten, and confirmations stays empty because no
	// question is asked.
	EXPECT_TRUE(confirmations.empty()) << "m42_001.fits is replaced without a question";
}

TEST_F(WindowTest, RawToFitsReplacesAnExistingFileButNeverItsSource) {
	std::string raw = dir + "/m42.raw", fits = dir + "/m42.fits";
	write_file_bytes(raw, raw2_image(6, 4));
	// The old file is 100000 bytes. The result must be exactly two 2880-byte FITS blocks, so no
	// tail of the old content may survive.
	std::vector<char> longer(100000, 'z');
	write_file_bytes(fits, longer);

	TestWindow window;
	open_files_answer = QStringList({ q(raw) });
	window.on_image_raw_to_fits();
	EXPECT_TRUE(confirmations.empty());
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0], "RAW to FITS conversion results|1 file(s) succeessfully converted.");
	std::vector<char> written = read_file_bytes(fits);
	EXPECT_EQ(written.size(), 2u * 2880) << "exactly the new bytes";
	struct stat st;
	ASSERT_EQ(stat(fits.c_str(), &st), 0);
	// umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
	// 022 the expected mode is 0644.
	mode_t mask = umask(0);
	umask(mask);
	EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "as the umask allows";

	// A raw file named .fits would be its own output: refused, left intact.
	std::string self = dir + "/self.fits";
	write_file_bytes(self, raw2_image(3, 3));
	// self.fits would map to its own name, so convert_raw_file returns -1 and the source bytes
	// stay as written.
	EXPECT_EQ(convert_raw_file(self.c_str()), -1);
	EXPECT_EQ(read_file_bytes(self), raw2_image(3, 3));

	// No temporary files anywhere.
	for (auto &entry : std::filesystem::directory_iterator(dir))
		EXPECT_EQ(entry.path().filename().string().find(".XXXXXX"), std::string::npos);
	// This counts regular files other than zel_viewer.conf; the three expected are m42.raw,
	// m42.fits and self.fits.
	int count = 0;
	for (auto &entry : std::filesystem::directory_iterator(dir))
		count += entry.is_regular_file() && entry.path().filename() != "zel_viewer.conf";
	EXPECT_EQ(count, 3) << "m42.raw, m42.fits and self.fits";
}

TEST_F(WindowTest, RawToFitsOutputEqualsItsSourceInAstropyAndInOurReader) {
	std::string raw = dir + "/bayer.raw";
	std::vector<char> bytes = raw2_image(16, 12, "SIMPLE=T;BAYERPAT='GRBG';");
	write_file_bytes(raw, bytes);
	ASSERT_EQ(convert_raw_file(raw.c_str()), 0);
	// check_fits.py compares the raw file, the FITS file and the GRBG pattern. Its first output
	// line must be "OK\n"; if it prints nothing, line stays "" and the check fails.
	std::string command = "/usr/bin/python3 " + std::string(ZEL_TEST_SOURCE_DIR) + "/tests/indigo_rawfits/check_fits.py " + raw + " " + dir + "/bayer.fits GRBG";
	FILE *p = popen(command.c_str(), "r");
	ASSERT_TRUE(p);
	char line[256] = "";
	(void)!fgets(line, sizeof(line), p);
	pclose(p);
	EXPECT_STREQ(line, "OK\n");

	std::vector<char> fits = read_file_bytes(dir + "/bayer.fits");
	// Both previews are built with the same config, so their pixel buffers must match exactly.
	stretch_config_t none = make_stretch_config(0, 0, PIX_FMT_NONE);
	std::unique_ptr<preview_image> from_fits(create_file_preview((const uint8_t *)fits.data(), fits.size(), ".fits", none));
	std::unique_ptr<preview_image> from_raw(create_file_preview((const uint8_t *)bytes.data(), bytes.size(), ".raw", none));
	ASSERT_TRUE(from_fits && from_raw);
	ASSERT_EQ(from_fits->m_pix_format, PIX_FMT_Y02);
	ASSERT_EQ(from_raw->m_pix_format, PIX_FMT_Y02);
	// 16 x 12 pixels at two bytes each, so 384 bytes are compared.
	EXPECT_EQ(memcmp(from_fits->m_raw_data, from_raw->m_raw_data, 16 * 12 * 2), 0);
}

TEST(RawFitsName, OutputNames) {
	// Only the extension after the last dot of the file name is replaced, so "frame.tar.raw" keeps
	// ".tar". A dot in a folder name is ignored, and "/data/.hidden" loses everything after its
	// leading dot.
	struct { const char *path, *expected; } cases[] = {
		{ "/data/m42_001.raw", "/data/m42_001.fits" },
		{ "/data/night.2024/frame", "/data/night.2024/frame.fits" },
		{ "frame.tar.raw", "frame.tar.fits" },
		{ "/data/.hidden", "/data/.fits" },
	};
	for (auto &c : cases) {
		char out[4096];
		ASSERT_TRUE(raw_fits_output_path(c.path, out, sizeof(out))) << c.path;
		EXPECT_STREQ(out, c.expected);
	}
	// "/" plus 4092 characters is 4093 long. With no dot, ".fits" is appended, giving 4098
	// characters plus a terminator, which exceeds the 4096-byte buffer. The name is refused and
	// convert_raw_file returns -1.
	std::string long_path = "/" + std::string(4092, 'a');
	char out[4096];
	EXPECT_FALSE(raw_fits_output_path(long_path.c_str(), out, sizeof(out)));
	EXPECT_EQ(convert_raw_file(long_path.c_str()), -1);
}
