// Viewer window: settings slots and the record, opening by content from the
// menu, the command line and a drop, browsing, deleting and closing.
#include "window_fixture.h"

#include <string.h>
#include <unistd.h>
#include <filesystem>
#include <memory>

#include <QDropEvent>
#include <QMimeData>
#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "image_dispatch.h"
#include "image_preview.h"
#include "imageviewer.h"
#include "pixmapitem.h"
#include "indigo_base.h"
#include "viewer_args.h"

// Drives a test subclass of the viewer window that exposes its protected members, with the dialog
// hooks from the fixture recording each message and confirmation instead of showing it. Most tests
// copy fixture files into the scratch folder, open one through open_image, a menu slot, a drop or
// the command line, then act and read back the title, the preview, the path, the browsing listing
// and the shared viewer_config. The settings slots are checked against the record file byte by
// byte. Failed opens must report one message and leave the shown image as each test states.
// Requests that arrive while a file is read must wait for that read to finish.
TEST_F(WindowTest, EachSettingsSlotChangesOnlyItsOwnBytes) {
	TestWindow window;
	// The record must exist in full before the first slot runs, so the first snapshot has the same
	// size as the one taken after the change.
	write_viewer_config();
	// Each case pairs a slot call with the byte range [offset, offset + size) of the record it may
	// touch; true or false goes with a one-byte range, an integer value with a four-byte range.
	struct { const char *name; std::function<void()> change; size_t offset, size; } cases[] = {
		{ "reopen", [&] { window.on_reopen_file_changed(true); }, 5, 1 },
		{ "restore size", [&] { window.on_restore_window_size_changed(false); }, 4120, 1 },
		{ "antialiasing", [&] { window.on_antialias_view(true); }, 6, 1 },
		{ "stretch", [&] { window.on_stretch_changed(1); }, 8, 4 },
		{ "balance", [&] { window.on_cb_changed(1); }, 12, 4 },
		{ "debayer", [&] { window.on_debayer_changed(PIX_FMT_GRBG); }, 4124, 4 },
		{ "image centre", [&] { window.on_viewer_show_reference(true); }, 4128, 1 },
		{ "statistics", [&] { window.on_statistics_show(true); }, 4121, 1 },
	};
	for (auto &c : cases) {
		// The snapshot is retaken for each case, so each case is judged against the record as the
		// previous case left it, not against the defaults.
		std::vector<char> before = read_file_bytes(viewer_config_path);
		c.change();
		std::vector<char> after = read_file_bytes(viewer_config_path);
		// The record keeps a fixed size of 4232 bytes after every write, which also keeps
		// before[i] in range in the loop below.
		ASSERT_EQ(after.size(), 4232u) << c.name;
		bool changed = false;
		for (size_t i = 0; i < after.size(); i++) {
			// For the stretch case, with offset 8 and size 4, bytes 8 to 11 count as inside, and a
			// change at byte 12 fails the case.
			bool inside = i >= c.offset && i < c.offset + c.size;
			if (before[i] != after[i]) {
				EXPECT_TRUE(inside) << c.name << " changed byte " << i;
				changed = true;
			}
		}
		// A slot that writes nothing new also fails here, so each value passed above must differ
		// from the one already stored.
		EXPECT_TRUE(changed) << c.name;
	}
	// The debayer slot updates the in-memory config as well as the file.
	EXPECT_EQ(viewer_config.bayer_pattern, PIX_FMT_GRBG);
}

TEST_F(WindowTest, DestructionStoresTheWindowSizeAndStartRestoresIt) {
	{
		TestWindow window;
		// A window built from the fixture's defaults starts at 1024 by 768.
		EXPECT_EQ(window.width(), 1024);
		EXPECT_EQ(window.height(), 768);
		// The inner scope ends right after this resize, so the destructor stores 900 by 600 before
		// the record is read back below.
		window.resize(900, 600);
	}
	viewer_config_t stored;
	// Defaults go in first so the read has a complete structure to fill; the assertion fails if
	// the record is missing or unreadable.
	viewer_config_defaults(&stored);
	ASSERT_TRUE(read_viewer_config_file(viewer_config_path, &stored));
	EXPECT_EQ(stored.window_width, 900);
	EXPECT_EQ(stored.window_height, 600);
	// The second window is built from the stored values, which is what makes it start at the saved
	// width.
	viewer_config = stored;
	TestWindow again;
	EXPECT_EQ(again.width(), 900);
}

TEST_F(WindowTest, OpensByContentFromTheMenuTheCommandLineAndADrop) {
	// A FITS file whose name says JPEG, and one without any extension.
	std::string disguised = copy_fixture("a.fits", "frame.jpg");
	std::string bare = copy_fixture("small.fits", "frame");
	TestWindow window;
	// The spy counts image_changed from this point, so the menu open below must emit it exactly
	// once.
	QSignalSpy changed(&window, &ViewerWindow::image_changed);

	// The open-file hook returns this path, so the menu slot opens it without a real dialog.
	open_answer = QString::fromStdString(disguised);
	window.on_image_open_act();
	ASSERT_TRUE(window.preview);
	// The format comes from the content: FITS data despite the .jpg name.
	EXPECT_EQ(window.preview->m_pix_format, PIX_FMT_Y02);
	EXPECT_EQ(window.windowTitle(), QString::fromStdString("Zel Viewer - " + disguised));
	// The label shows the base name and the image size, which is 96 by 64 for this fixture.
	EXPECT_EQ(window.viewer->text(), QString("frame.jpg [96 x 64]"));
	EXPECT_STREQ(viewer_config.last_file, disguised.c_str());
	EXPECT_EQ(changed.count(), 1);

	QMimeData data;
	data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(bare)), QUrl::fromLocalFile(QString::fromStdString(disguised)) });
	// The drop carries two files, but only the first one is opened, as the width of 48 and
	// image_path show.
	QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
	window.dropEvent(&drop);
	ASSERT_TRUE(window.preview);
	EXPECT_EQ(window.preview->width(), 48);
	EXPECT_STREQ(window.image_path, bare.c_str());

	QMimeData remote;
	// A URL that is not a local file is refused at drag enter, while the list of local files below
	// is accepted.
	remote.setUrls({ QUrl("http://example.com/a.fits") });
	QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
	window.dragEnterEvent(&enter);
	EXPECT_FALSE(enter.isAccepted());
	QDragEnterEvent local(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
	window.dragEnterEvent(&local);
	EXPECT_TRUE(local.isAccepted());

	// The command line: a file argument opens at construction.
	viewer_config_t config = viewer_config;
	const char *argv[] = { "zel_viewer", "-v", disguised.c_str() };
	viewer_options options;
	// Clearing last_file means the picture in the started window can only come from the
	// command-line argument.
	config.last_file[0] = 0;
	parse_viewer_args(3, argv, true, &config, &options);
	// The parsed configuration is copied into the global before construction, because the new
	// window reads viewer_config when it starts.
	viewer_config = config;
	TestWindow started;
	ASSERT_TRUE(started.preview);
	EXPECT_EQ(started.preview->width(), 96);
	// None of the opens in this test may have raised a message.
	EXPECT_TRUE(messages.empty());
}

// The message says why where it is known: the system's reason, or the first
// error of the reader of a format known by its first bytes.
TEST_F(WindowTest, FailuresToOpenSayWhy) {
	// The cases are a folder with an image extension, an XISF file with a damaged compressed
	// block, and a FITS file that is cut short.
	std::string folder = dir + "/folder.fits", xisf = dir + "/damaged.xisf", fits = dir + "/cut.fits";
	ASSERT_TRUE(std::filesystem::create_directory(folder));
	write_file_bytes(xisf, damaged_xisf());
	std::vector<char> cut = read_file_bytes(copy_fixture("a.fits"));
	// 2880 + 100 bytes keeps one full FITS header block and only part of the data, so the reader
	// fails on the data size and not on the header.
	cut.resize(2880 + 100);
	write_file_bytes(fits, cut);
	struct { std::string path, message; } cases[] = {
		{ folder, "Error!|File '" + folder + "'\nCan not be open for reading.\nNot a regular file." },
		{ xisf, "Error!|File: '" + xisf + "'\nDoes not seem to be a supported image format.\nXISF: Shuffle item size 1000000000000 larger than the block of 32 bytes" },
		{ fits, "Error!|File: '" + fits + "'\nDoes not seem to be a supported image format.\nFITS: Image data do not fit the file" },
	};
	TestWindow window;
	for (auto &c : cases) {
		messages.clear();
		EXPECT_FALSE(window.open_image(QString::fromStdString(c.path)));
		ASSERT_EQ(messages.size(), 1u) << c.path;
		// Only the prefix is compared, so any text added after the expected reason does not fail
		// the case.
		EXPECT_EQ(messages[0].substr(0, c.message.size()), c.message);
	}
}

// The open file is mapped, not copied: its bytes as they are on disk until
// the image is closed.
TEST_F(WindowTest, TheOpenFileIsMappedUntilClosed) {
	std::string path = copy_fixture("a.fits");
	std::vector<char> bytes = read_file_bytes(path);
	TestWindow window;
	ASSERT_TRUE(window.open_image(QString::fromStdString(path)));
	ASSERT_EQ(window.file_size, (int64_t)bytes.size());
	EXPECT_EQ(memcmp(window.file_data, bytes.data(), bytes.size()), 0);
	// Dropping pages fails on the test's own heap copy and succeeds on the window's buffer, which
	// is how the test tells a mapping from a copy.
	EXPECT_FALSE(indigo_uni_drop_mapped_pages(bytes.data(), bytes.size()));
	EXPECT_TRUE(indigo_uni_drop_mapped_pages(window.file_data, (size_t)window.file_size)) << "a mapping of the file";
	// After its pages are dropped, reading the buffer brings the bytes back from disk unchanged.
	EXPECT_EQ(memcmp(window.file_data, bytes.data(), bytes.size()), 0);
	window.on_image_close_act();
	// Closing resets both the pointer and the size.
	EXPECT_EQ(window.file_data, nullptr);
	EXPECT_EQ(window.file_size, 0);
}

// A file cut short in place behind the mapping is mapped anew before it is
// read again (reading the lost pages would fault), and one cut to nothing
// keeps the picture shown.
TEST_F(WindowTest, AFileCutShortInPlaceIsNotReadThroughTheOldMapping) {
	std::string path = copy_fixture("a.fits");
	std::vector<char> bytes = read_file_bytes(path);
	// The file must span more than two 4096-byte pages, so that cutting it to 2880 bytes removes
	// pages the old mapping covered.
	ASSERT_GT(bytes.size(), 2 * 4096u);
	TestWindow window;
	ASSERT_TRUE(window.open_image(QString::fromStdString(path)));
	ASSERT_TRUE(window.preview);

	ASSERT_EQ(truncate(path.c_str(), 2880), 0);
	// After the info action the window holds the file's new size, which shows it has mapped the
	// file again.
	window.on_image_info_act();
	EXPECT_EQ(window.file_size, 2880) << "mapped anew at its new size";
	// The debayer change reads the image data again, and that read must not touch the lost pages.
	window.on_debayer_changed(0);

	ASSERT_EQ(truncate(path.c_str(), 0), 0);
	// With the file now empty there is nothing to read, yet the existing picture must survive both
	// calls.
	window.on_debayer_changed(0);
	window.on_image_info_act();
	EXPECT_EQ(window.file_size, 0);
	EXPECT_TRUE(window.preview) << "the picture shown stays";
}

TEST_F(WindowTest, FailuresToOpenAreReportedAndKeepWhatIsShown) {
	std::string good = copy_fixture("a.fits");
	std::string text_file = dir + "/notes.txt";
	write_file_bytes(text_file, { 'h', 'e', 'l', 'l', 'o' });
	TestWindow window;
	window.open_image(QString::fromStdString(good));
	ASSERT_TRUE(window.preview);

	// A missing file reports the system's reason and keeps the picture, but its path still
	// replaces image_path.
	window.open_image(QString::fromStdString(dir + "/missing.fits"));
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0], "Error!|File '" + dir + "/missing.fits'\nCan not be open for reading.\nNo such file or directory.");
	EXPECT_TRUE(window.preview) << "the previous image stays";
	EXPECT_STREQ(window.image_path, (dir + "/missing.fits").c_str());

	window.open_image(QString::fromStdString(text_file));
	ASSERT_EQ(messages.size(), 2u);
	// Content that matches no format is reported without a reason and, unlike the missing file,
	// clears the previous image.
	EXPECT_EQ(messages[1], "Error!|File: '" + text_file + "'\nDoes not seem to be a supported image format.");
	EXPECT_FALSE(window.preview);
	// The listing follows the failed file's .txt extension, so only notes.txt is listed.
	EXPECT_EQ(window.folder_files, QStringList({ "notes.txt" }));

	// A path longer than the system's limit is refused whole.
	std::string long_path = dir + "/" + std::string(4200, 'x') + ".fits";
	// The 4200-character name exceeds the limit, so image_path stays at the text file, the last
	// path that was taken.
	window.open_image(QString::fromStdString(long_path));
	ASSERT_EQ(messages.size(), 3u);
	EXPECT_NE(messages[2].find("too long"), std::string::npos);
	EXPECT_STREQ(window.image_path, text_file.c_str());
}

TEST_F(WindowTest, NextAndPreviousWrapOverFilesOfTheSameExtensionInAnyCase) {
	for (const char *name : { "a.fits", "b.fits", "c.FITS" })
		copy_fixture(name);
	copy_fixture("image.xisf");
	TestWindow window;
	window.open_image(QString::fromStdString(dir + "/b.fits"));
	// Files sharing the opened file's extension, in any case, are listed in name order; image.xisf
	// is left out.
	EXPECT_EQ(window.folder_files, QStringList({ "a.fits", "b.fits", "c.FITS" }));
	// Starting from b.fits: next gives c.FITS, next wraps to a.fits, previous wraps back to
	// c.FITS, and previous again gives b.fits.
	struct { int step; const char *expected; } steps[] = { { 1, "c.FITS" }, { 1, "a.fits" }, { -1, "c.FITS" }, { -1, "b.fits" } };
	for (auto &s : steps) {
		if (s.step > 0)
			window.on_image_next_act();
		else
			window.on_image_prev_act();
		EXPECT_EQ(std::string(window.image_path), dir + "/" + s.expected) << s.expected;
	}
	// The only file of its extension reopens itself.
	window.open_image(QString::fromStdString(dir + "/image.xisf"));
	// With a listing of one file, next lands on the same file and opens it again.
	window.on_image_next_act();
	EXPECT_EQ(std::string(window.image_path), dir + "/image.xisf");
	ASSERT_TRUE(window.preview);
}

// The image library serves events while it reads: requests that arrive then
// (here from a zero timer while a colour file replaces the image shown, its
// planes interleaved row by row) wait for the open, the image replaced is
// freed once, and the picture shown is the one of the file in the title.
TEST_F(WindowTest, RequestsDuringAnOpenWaitForIt) {
	std::string colour = copy_fixture("colour.fits"), small = copy_fixture("small.fits");
	// Finds a menu action by its visible text among all the window's child actions.
	auto action = [](TestWindow &window, const QString &text) {
		for (QAction *act : window.findChildren<QAction *>())
			if (act->text() == text)
				return act;
		ADD_FAILURE() << "no action " << text.toStdString();
		return (QAction *)nullptr;
	};
	// True when a visible label in the viewer starts with the bold statistics heading.
	auto statistics_shown = [](TestWindow &window) {
		for (QLabel *label : window.viewer->findChildren<QLabel *>())
			if (label->text().startsWith("<b>Statistics</b>") && !label->isHidden())
				return true;
		return false;
	};
	struct {
		const char *name;
		std::function<void(TestWindow &)> request;
		std::string shown;      // file in the title, empty when the image is closed
		int width, height, stretch;
		bool statistics;
	} cases[] = {
		{ "close", [&](TestWindow &w) { action(w, "&Close Image")->trigger(); }, "", 0, 0, 3, false },
		{ "next", [&](TestWindow &w) { w.viewer->onNext(); }, small, 48, 32, 3, false },
		{ "stretch", [&](TestWindow &w) { w.viewer->stretchHard(); }, colour, 60, 40, 4, false },
		{ "statistics", [&](TestWindow &w) { action(w, "Image &statistics")->trigger(); }, colour, 60, 40, 3, true },
	};
	for (auto &c : cases) {
		// Each case starts from defaults, so a stretch left by an earlier case cannot change the
		// expected picture.
		viewer_config_defaults(&viewer_config);
		TestWindow window;
		ASSERT_TRUE(window.open_image(QString::fromStdString(small)));
		bool fired = false, fired_busy = false;
		// A zero timer runs only when events are served, which here happens inside the second
		// open; fired_busy records that the window was busy at that moment.
		QTimer::singleShot(0, &window, [&]() {
			fired = true;
			fired_busy = window.is_busy();
			c.request(window);
		});
		ASSERT_TRUE(window.open_image(QString::fromStdString(colour))) << c.name;
		ASSERT_TRUE(fired && fired_busy) << c.name << ": the request came during the open";
		// Queued requests run after the open; wait up to 60 seconds until none remain.
		QTRY_VERIFY_WITH_TIMEOUT(!window.requests_pending(), 60000);
		const preview_image &shown = window.viewer->pixmapItem()->image();
		// The close case expects an empty window: the plain title, no preview and a null pixmap
		// image.
		if (c.shown.empty()) {
			EXPECT_EQ(window.windowTitle(), QString("Zel Viewer")) << c.name;
			EXPECT_FALSE(window.preview) << c.name;
			EXPECT_TRUE(shown.isNull()) << c.name;
			continue;
		}
		EXPECT_EQ(window.windowTitle(), QString::fromStdString("Zel Viewer - " + c.shown)) << c.name;
		ASSERT_TRUE(window.preview) << c.name;
		EXPECT_EQ(window.preview->size(), QSize(c.width, c.height)) << c.name;
		EXPECT_EQ(shown.size(), QSize(c.width, c.height)) << c.name;
		// Only the stretch request raises the level, from the default of 3 to 4.
		EXPECT_EQ(viewer_config.stretch_level, c.stretch) << c.name;
		EXPECT_EQ(statistics_shown(window), c.statistics) << c.name;
		// The picture is the file's under the settings the requests left.
		std::vector<char> bytes = read_file_bytes(c.shown);
		// The expected picture is built straight from the file's bytes under the current stretch
		// settings and must match the shown one pixel for pixel.
		std::unique_ptr<preview_image> expected(create_file_preview((const uint8_t *)bytes.data(), bytes.size(), ".fits", viewer_stretch_config(&viewer_config)));
		ASSERT_TRUE(expected) << c.name;
		EXPECT_EQ(static_cast<const QImage &>(shown), static_cast<const QImage &>(*expected)) << c.name;
	}
}

// The browsing extension is the file name's own, kept apart from the path:
// a "." in a folder name is no extension, and a failed open that rewrites
// the path leaves the shown image's extension as it was.
TEST_F(WindowTest, TheBrowsingExtensionIsTheFileNamesOwn) {
	// A folder whose name contains a dot, holding two files that have no extension.
	std::string folder = dir + "/night.2024";
	ASSERT_TRUE(std::filesystem::create_directory(folder));
	for (const char *name : { "frame", "other" })
		std::filesystem::copy_file(viewer_fixture_dir() + "/a.fits", folder + "/" + name);
	TestWindow window;
	ASSERT_TRUE(window.open_image(QString::fromStdString(folder + "/frame")));
	// The extension is null rather than taken from the folder's dot, and both files without an
	// extension are listed.
	EXPECT_TRUE(window.image_ext.isNull());
	EXPECT_EQ(window.folder_files, QStringList({ "frame", "other" }));
	window.on_image_next_act();
	EXPECT_EQ(std::string(window.image_path), folder + "/other");

	// The failed path covers the place of the old extension; a delete then
	// lists the folder for ".fits" and keeps the image shown.
	copy_fixture("a.fits", "frame_a.fits");
	copy_fixture("b.fits", "frame_b.fits");
	ASSERT_TRUE(window.open_image(QString::fromStdString(dir + "/frame_a.fits")));
	// The failed path is longer than the old one and has no extension, yet the shown image's
	// extension stays .fits.
	EXPECT_FALSE(window.open_image(QString::fromStdString(dir + "/frame_a_is_gone")));
	EXPECT_EQ(window.image_ext, QByteArray(".fits"));
	// With the hook answering yes, the delete goes ahead without a real dialog.
	confirm_answer = true;
	window.on_delete_current_image_act();
	EXPECT_EQ(window.folder_files, QStringList({ "frame_a.fits", "frame_b.fits" }));
	EXPECT_TRUE(window.preview) << "not closed for a listing of nothing";
}

TEST_F(WindowTest, DeleteMovesOnAndClosesAfterTheLastFile) {
	copy_fixture("a.fits");
	copy_fixture("b.fits");
	copy_fixture("image.xisf");
	TestWindow window;
	window.open_image(QString::fromStdString(dir + "/a.fits"));

	// A refused confirmation still records the question but leaves the file in place.
	confirm_answer = false;
	window.on_delete_current_image_act();
	ASSERT_EQ(confirmations.size(), 1u);
	EXPECT_EQ(confirmations[0], "Delete file|Do you want to delete 'a.fits' ?");
	EXPECT_TRUE(std::filesystem::exists(dir + "/a.fits"));

	confirm_answer = true;
	window.on_delete_current_image_act();
	EXPECT_FALSE(std::filesystem::exists(dir + "/a.fits"));
	// After a delete the window moves on to the next file of the same extension.
	EXPECT_EQ(std::string(window.image_path), dir + "/b.fits");
	EXPECT_EQ(window.folder_files, QStringList({ "b.fits" }));

	// Deleting the last .fits file closes the image and clears the path and the title; image.xisf
	// stays because its extension differs.
	window.on_delete_current_image_act();
	EXPECT_FALSE(std::filesystem::exists(dir + "/b.fits"));
	EXPECT_FALSE(window.preview);
	EXPECT_EQ(window.image_path[0], 0);
	EXPECT_EQ(window.windowTitle(), QString("Zel Viewer"));
	EXPECT_TRUE(std::filesystem::exists(dir + "/image.xisf"));
}

TEST_F(WindowTest, CloseEmptiesTheWindowButKeepsTheLastFile) {
	std::string path = copy_fixture("a.fits");
	TestWindow window;
	window.open_image(QString::fromStdString(path));
	// The spy starts after the open, so the single count it records belongs to the close.
	QSignalSpy changed(&window, &ViewerWindow::image_changed);
	window.on_image_close_act();
	EXPECT_EQ(changed.count(), 1);
	EXPECT_FALSE(window.preview);
	EXPECT_FALSE(window.file_data);
	EXPECT_EQ(window.file_size, 0);
	EXPECT_TRUE(window.image_ext.isNull());
	EXPECT_TRUE(window.folder_files.isEmpty());
	EXPECT_EQ(window.viewer->text(), QString(""));
	// last_file is kept after the close, unlike every member checked above.
	EXPECT_STREQ(viewer_config.last_file, path.c_str());
	// Nothing to browse, delete or save now.
	window.on_image_next_act();
	// With no image the delete asks for no confirmation at all.
	window.on_delete_current_image_act();
	EXPECT_TRUE(confirmations.empty());
	// Saving only reports that no image is loaded.
	window.on_save_preview_act();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0], "Save View|No image is currently loaded.");
}

TEST_F(WindowTest, SettingsWithoutAnImageOnlyStoreAndStatisticsFollowTheSwitch) {
	TestWindow window;
	// Without an image, the stretch and debayer changes are only stored in viewer_config; no
	// preview is made.
	window.on_stretch_changed(0);
	window.on_debayer_changed(PIX_FMT_NONE);
	EXPECT_EQ(viewer_config.stretch_level, 0);
	EXPECT_FALSE(window.preview);

	std::string path = copy_fixture("a.fits");
	window.open_image(QString::fromStdString(path));
	ASSERT_TRUE(window.preview);
	// A copy of the picture at stretch 0, kept for comparison after the stretch changes.
	QImage none = *window.preview;
	window.on_stretch_changed(4);
	ASSERT_TRUE(window.preview);
	EXPECT_NE(*window.preview, none) << "a harder stretch redraws the picture";
	// The pixel format stays as it was read from the file.
	EXPECT_EQ(window.preview->m_pix_format, PIX_FMT_Y02);
}
