// Saving the kept image without a window: the extension whitelist, the name
// completed with it, and the whole-file write.
#include <errno.h>
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "image_save.h"
#include "zel_test_support.h"

TEST(ImageSave, ExtensionOnlyFromAPlainFormat) {
	struct { const char *format; const char *ext; bool plain; } cases[] = {
		{ ".fits", ".fits", true },
		{ ".XISF", ".XISF", true },
		{ ".jpeg", ".jpeg", true },
		{ ".12345678", ".12345678", true },
		{ ".123456789", IMAGE_SAVE_FALLBACK_EXT, false },   // nine characters
		{ "fits", IMAGE_SAVE_FALLBACK_EXT, false },         // no dot
		{ ".", IMAGE_SAVE_FALLBACK_EXT, false },
		{ "", IMAGE_SAVE_FALLBACK_EXT, false },
		{ nullptr, IMAGE_SAVE_FALLBACK_EXT, false },
		{ "./../../x", IMAGE_SAVE_FALLBACK_EXT, false },    // a path
		{ ".fi/ts", IMAGE_SAVE_FALLBACK_EXT, false },
		{ ".fi ts", IMAGE_SAVE_FALLBACK_EXT, false },
		{ ".tar.gz", IMAGE_SAVE_FALLBACK_EXT, false },
		{ ".fits\n", IMAGE_SAVE_FALLBACK_EXT, false },
		{ ".f\xc3\xa9", IMAGE_SAVE_FALLBACK_EXT, false },   // not ASCII
	};
	for (auto &c : cases) {
		char ext[IMAGE_SAVE_EXT_SIZE];
		memset(ext, 'x', sizeof(ext));
		EXPECT_EQ(image_save_extension(c.format, ext), c.plain) << (c.format ? c.format : "(null)");
		EXPECT_STREQ(ext, c.ext) << (c.format ? c.format : "(null)");
	}
}

TEST(ImageSave, NameCompletedUnlessItEndsWithTheExtension) {
	struct { const char *chosen, *ext, *path; } cases[] = {
		{ "/data/m42", ".fits", "/data/m42.fits" },
		{ "/data/M42.FITS", ".fits", "/data/M42.FITS" },   // capitals kept
		{ "/data/m42.fit", ".fits", "/data/m42.fit.fits" },
		{ "/data/m42.fits.bak", ".fits", "/data/m42.fits.bak.fits" },
		{ "/data/s", ".fits", "/data/s.fits" },            // shorter than the extension
	};
	for (auto &c : cases)
		EXPECT_EQ(image_save_path(c.chosen, c.ext), c.path) << c.chosen;
}

// Over a longer file exactly the new bytes remain, and no temporary file is
// left beside it; a failed write leaves the old file and says why.
TEST(ImageSave, WritesTheWholeFileOrNothing) {
	zel_test::ScratchDir dir;
	std::string path = dir.file("image.fits");
	std::string old(10000, 'o');
	ASSERT_TRUE(image_save_write(path.c_str(), old.data(), old.size()));
	const char image[] = "SIMPLE  =                    T";
	ASSERT_TRUE(image_save_write(path.c_str(), image, sizeof(image) - 1));
	EXPECT_EQ(zel_test::read_text_file(path), std::string(image));
	DIR *folder = opendir(dir.path.c_str());
	ASSERT_NE(folder, nullptr);
	int entries = 0;
	while (struct dirent *e = readdir(folder))
		entries += e->d_name[0] != '.';
	closedir(folder);
	EXPECT_EQ(entries, 1);

	errno = 0;
	EXPECT_FALSE(image_save_write(dir.file("missing/image.fits").c_str(), image, sizeof(image) - 1));
	EXPECT_EQ(errno, ENOENT);
	ASSERT_EQ(chmod(dir.path.c_str(), 0500), 0);
	if (geteuid() != 0) {
		EXPECT_FALSE(image_save_write(path.c_str(), old.data(), old.size()));
		EXPECT_EQ(zel_test::read_text_file(path), std::string(image));
	}
	chmod(dir.path.c_str(), 0700);
	// An empty image is an empty file, not a failure.
	EXPECT_TRUE(image_save_write(path.c_str(), nullptr, 0));
	EXPECT_EQ(zel_test::file_size(path), 0);
}
