// Image information: FITS cards as astropy wrote them, XISF fields, camera
// metadata of a DNG (values as LibRaw's raw-identify reports them), refusals.
#include "window_fixture.h"

#include <fstream>

#include <QTextEdit>

#include "image_info.h"
#include "text_dialog.h"

namespace {

// One entry per line of the dialog's plain text.
QStringList lines_of(const QString &text) {
	return text.split('\n');
}

}  // namespace

TEST_F(WindowTest, FitsInfoListsTheCardsUpToEnd) {
	std::string path = copy_fixture("a.fits");
	TestWindow window;
	window.open_image(QString::fromStdString(path));
	window.on_image_info_act();
	ASSERT_TRUE(window.info_dialog->isVisible());
	EXPECT_EQ(window.info_dialog->windowTitle(), QString("FITS Header: a.fits"));
	// The .cards file lists the cards astropy wrote. Blank lines are skipped and lines after END
	// are dropped, so the expected list ends with the END card.
	std::ifstream cards(viewer_fixture_dir() + "/a.fits.cards");
	QStringList expected;
	for (std::string line; std::getline(cards, line);)
		if (!line.empty())
			expected << QString::fromStdString(line);
	while (!expected.isEmpty() && !expected.last().startsWith("END"))
		expected.removeLast();
	QStringList shown = lines_of(window.info_dialog->text_view->toPlainText());
	ASSERT_EQ(shown.size(), expected.size());
	for (int i = 0; i < shown.size(); i++)
		EXPECT_EQ(shown[i].toStdString(), expected[i].toStdString()) << i;

	// One block with END as its tenth card: ten lines. Shorter than a block: nothing.
	std::vector<char> block = read_file_bytes(viewer_fixture_dir() + "/block.fits");
	// One 2880-byte block whose tenth card is END gives ten lines, END included. At 2879 bytes,
	// short of a whole block, nothing is listed.
	EXPECT_EQ(fits_header_lines(block.data(), block.size()).size(), 10);
	EXPECT_TRUE(fits_header_lines(block.data(), 2879).isEmpty());
	std::vector<char> no_end(2880 + 40, ' ');
	memcpy(no_end.data(), "SIMPLE  =                    T", 30);
	// 2920 bytes with no END hold 36 whole 80-byte cards, so listing runs past the first block and
	// stops at the last whole card.
	EXPECT_EQ(fits_header_lines(no_end.data(), no_end.size()).size(), 36) << "runs to the last whole card";
}

TEST_F(WindowTest, XisfInfoListsTheHeaderFields) {
	std::string path = copy_fixture("image.xisf");
	TestWindow window;
	window.open_image(QString::fromStdString(path));
	window.on_image_info_act();
	EXPECT_EQ(window.info_dialog->windowTitle(), QString("Image Info: image.xisf"));
	QString text = window.info_dialog->text_view->toPlainText();
	for (const char *line : { "Camera: Zel XISF Cam", "Image Dimensions: 40 x 30", "Channels: 1", "Pixel Format: 16-bit unsigned integer",
			"Byte Order: Little endian", "Color space: Gray", "Image Type: Light", "Exposure Time: 2.5 sec",
			"Observation time: 2024-03-01T22:10:00Z", "Data offset: 4096", "Data size: 2400 (0.00228882 MB)" })
		EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
	EXPECT_FALSE(text.contains("Temperature")) << "a sensor below zero is not listed";
	EXPECT_FALSE(text.contains("Pixel Storage")) << "grey images have no storage line";

	// In this hand-made header, an exposure of -1 leaves out the Exposure line and bitpix -32
	// gives the float format. RGB adds a planar storage line. 4 << 20 is 4194304, shown as 4 MB,
	// and 1 MB compressed against 4 MB gives 25%. Lines carry <b> markup, which the dialog's plain
	// text does not.
	xisf_header_info header = {};
	header.exposure = -1;
	header.sensor_temperature = 5.5f;
	header.bitpix = -32;
	strcpy(header.colour_space, "RGB");
	strcpy(header.compression, "lz4+sh");
	header.shuffle_item_size = 4;
	header.uncompressed_size = 4 << 20;
	header.data_size = 1 << 20;
	QStringList lines = xisf_info_lines(header);
	for (const char *line : { "<b>Pixel Format:</b> 32-bit IEEE 754 floating point", "<b>Seensor Temperature:</b> 5.5°C",
			"<b>Pixel Storage:</b> Planar (R, G and B channels)", "<b>Shuffle:</b> 4", "<b>Data size:</b> 4194304 (4 MB)",
			"<b>Compressed size:</b> 1048576 (1 MB)", "<b>Compression rate:</b> 25%" })
		EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
	EXPECT_FALSE(lines.join("").contains("Exposure"));
}

TEST_F(WindowTest, CameraRawInfoAndFilesWithoutInformation) {
	std::string path = copy_fixture("camera.dng");
	TestWindow window;
	window.open_image(QString::fromStdString(path));
	window.on_image_info_act();
	EXPECT_EQ(window.info_dialog->windowTitle(), QString("Image Info: camera.dng"));
	QString text = window.info_dialog->text_view->toPlainText();
	for (const char *line : { "Shutter speed: 1/250 (0.0040) sec", "Aperture: 2.80", "Focal length: 50 mm",
			"Image Dimensions: 48 x 32", "Artist: A. Observer", "Description: Orion test" })
		EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
	// The first line names the camera model; its value is not checked.
	EXPECT_TRUE(text.startsWith("Camera Model: ")) << text.toStdString();
	EXPECT_FALSE(text.contains("Temperature")) << "the DNG has no temperature";

	// A shutter of 2 prints as "2.0000 sec" without the fraction form seen for 1/250, and with no
	// "(real)" part.
	camera_raw_metadata m = {};
	m.shutter = 2;
	m.temperature = -273.15f;
	strcpy(m.make, "Zel");
	strcpy(m.normalized_make, "Zel");
	QStringList lines = camera_raw_info_lines(m);
	EXPECT_TRUE(lines.contains("<b>Shutter speed:</b> 2.0000 sec"));
	EXPECT_FALSE(lines.join("").contains("(real)"));

	messages.clear();
	// The dialog is hidden first, so the final isVisible check shows the JPEG did not reopen it.
	window.info_dialog->hide();
	window.open_image(QString::fromStdString(copy_fixture("picture.jpg")));
	window.on_image_info_act();
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0], "Error!|Not FITS, XISF or camera raw file!");
	EXPECT_FALSE(window.info_dialog->isVisible());
}

TEST_F(WindowTest, AnOpenInfoDialogFollowsBrowsing) {
	copy_fixture("a.fits");
	copy_fixture("b.fits");
	TestWindow window;
	window.open_image(QString::fromStdString(dir + "/a.fits"));
	window.on_image_info_act();
	// Moving to the next file retitles the open dialog for b.fits.
	window.on_image_next_act();
	EXPECT_EQ(window.info_dialog->windowTitle(), QString("FITS Header: b.fits"));
}
