// Every generated fixture through the file dispatch, against the samples an
// independent reader (astropy, dcraw_emu) or the fixture script gives.

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <type_traits>

#include "fixtures.h"
#include "image_dispatch.h"
#include "raw_reader.h"

namespace {

// One manifest line. `choice` names the stretch setting given to config_for. `result` is "ok",
// "picture" or "null". `format`, `samples` and `bayer` are read only for "ok", and `bayer` is "-"
// when the samples need no debayering. The width and height stay 0 for "null" lines.
struct manifest_entry {
	std::string file, choice, result, format, samples, bayer;
	int width = 0, height = 0;
};

// Reads manifest.txt one whitespace-separated line at a time. The fields after `result` depend on
// its value, and a field that is absent leaves its member empty or 0. If the file is missing, the
// list is empty, and the test's size check then fails.
std::vector<manifest_entry> read_manifest() {
	std::vector<manifest_entry> entries;
	std::ifstream in(reader_fixture_dir() + "/manifest.txt");
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream fields(line);
		manifest_entry e;
		fields >> e.file >> e.choice >> e.result;
		if (e.result == "ok")
			fields >> e.format >> e.width >> e.height >> e.samples >> e.bayer;
		else if (e.result == "picture")
			fields >> e.width >> e.height;
		// Underscores in the format and Bayer codes become spaces, so a code containing spaces can
		// still be one token in the manifest.
		for (std::string *text : { &e.format, &e.bayer })
			for (auto &c : *text)
				if (c == '_')
					c = ' ';
		entries.push_back(e);
	}
	return entries;
}

// Packs up to four characters with the first in the lowest byte. For example, "RGB3" gives 'R' |
// 'G' << 8 | 'B' << 16 | '3' << 24, and shorter text leaves the high bytes zero. The cast through
// uint8_t keeps characters above 127 from sign-extending into the higher bytes.
uint32_t code_of(const std::string &text) {
	uint32_t code = 0;
	for (int i = 0; i < 4 && i < (int)text.size(); i++)
		code |= (uint32_t)(uint8_t)text[i] << (8 * i);
	return code;
}

// Bytes per pixel for each preview format. RGB4 is 6 bytes because debayered<uint16_t> writes
// three 16-bit samples per pixel. RGB8 and RGBF are 12 bytes, three 4-byte samples. An unknown
// code gives 0, so the expected size in check_samples becomes 0.
size_t bytes_per_pixel(uint32_t format) {
	switch (format) {
	case PIX_FMT_Y01: return 1;
	case PIX_FMT_Y02: return 2;
	case PIX_FMT_Y04: case PIX_FMT_F04: return 4;
	case PIX_FMT_RGB3: return 3;
	case PIX_FMT_RGB4: return 6;
	case PIX_FMT_RGB8: case PIX_FMT_RGBF: return 12;
	}
	return 0;
}

// Everything from the last dot, dot included. "raw_RAW1.raw.cut1" gives ".cut1", and a name
// without a dot gives "".
std::string extension_of(const std::string &file) {
	size_t dot = file.rfind('.');
	return dot == std::string::npos ? "" : file.substr(dot);
}

// The 2 x 2 pattern ("RGGB", ...) of a Bayer code: 8-bit codes are the
// pattern itself, wider ones its first two letters ("GR16" is GRBG).
std::string pattern_of(const std::string &code) {
	// Only the first two letters are compared, so an 8-bit code matches its own pattern and "GR16"
	// matches "GRBG". Any other code gives "", which makes debayered return an empty vector.
	const char *patterns[] = { "RGGB", "GRBG", "GBRG", "BGGR" };
	for (const char *p : patterns)
		if (code.compare(0, 2, p, 2) == 0)
			return p;
	return "";
}

// Bilinear debayering written out plainly: each pixel keeps its own colour and
// takes each other colour as the truncated mean of the pixels of that colour
// in its 3 x 3 neighbourhood inside the image (0 when there are none).
template <typename T> std::vector<uint8_t> debayered(const std::vector<uint8_t> &bytes, int w, int h, const std::string &pattern) {
	// `in` holds the w * h mosaic samples. `out` holds three interleaved samples per pixel, in the
	// order red, green, blue.
	std::vector<T> in((size_t)w * h), out((size_t)w * h * 3);
	// Too few bytes, or a pattern that is not four letters, gives an empty result. The size
	// assertion in check_samples then fails.
	if (bytes.size() < in.size() * sizeof(T) || pattern.size() != 4)
		return {};
	// Copying into a typed vector avoids reading T through a byte pointer that may be misaligned.
	memcpy(in.data(), bytes.data(), in.size() * sizeof(T));
	// Indexes the pattern by row parity times two plus column parity. With "RGGB", (0,0) is R,
	// (1,0) is G and (1,1) is B. Any letter other than R or G counts as blue.
	auto colour = [&](int x, int y) { char c = pattern[(y & 1) * 2 + (x & 1)]; return c == 'R' ? 0 : c == 'G' ? 1 : 2; };
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			for (int c = 0; c < 3; c++) {
				double sum = 0;   // exact for these integer sums
				int count = 0;
				for (int dy = -1; dy <= 1; dy++)
					for (int dx = -1; dx <= 1; dx++) {
						int nx = x + dx, ny = y + dy;
						// A pixel's own colour is taken from the centre only. Each other colour is
						// taken from the eight neighbours that have that colour. With RGGB, the
						// red pixel at (0,0) gets blue from (1,1) alone (count 1) and green from
						// (1,0) and (0,1) (count 2). An interior red pixel takes four diagonals
						// for blue and four orthogonals for green.
						bool own = colour(x, y) == c;
						if ((own ? dx == 0 && dy == 0 : (dx || dy)) && nx >= 0 && ny >= 0 && nx < w && ny < h && colour(nx, ny) == c)
							sum += (double)in[(size_t)ny * w + nx], count++;
					}
				// Integer types truncate through uint64_t, and floats keep the quotient. For
				// example, green samples 3 and 4 give 7 / 2, stored as 3.
				T mean = std::is_floating_point<T>::value ? (T)(sum / count) : (T)(uint64_t)(sum / count);
				out[((size_t)y * w + x) * 3 + c] = count ? mean : 0;
			}
	// The result is the native bytes of the interleaved samples, the same layout the preview's raw
	// data is compared in.
	std::vector<uint8_t> result(out.size() * sizeof(T));
	memcpy(result.data(), out.data(), result.size());
	return result;
}

// The samples the preview must hold: the file's, or the mosaic debayered here
// with the pattern of the code given.
std::vector<uint8_t> expected_samples(const manifest_entry &e) {
	// With bayer "-", the samples fixture is already what the preview must hold.
	std::vector<uint8_t> samples = read_fixture(e.samples);
	if (e.bayer == "-")
		return samples;
	// The format chooses the sample type to debayer in. Any other format with a Bayer code gives
	// an empty vector.
	switch (code_of(e.format)) {
	case PIX_FMT_RGB3: return debayered<uint8_t>(samples, e.width, e.height, pattern_of(e.bayer));
	case PIX_FMT_RGB4: return debayered<uint16_t>(samples, e.width, e.height, pattern_of(e.bayer));
	case PIX_FMT_RGB8: return debayered<uint32_t>(samples, e.width, e.height, pattern_of(e.bayer));
	case PIX_FMT_RGBF: return debayered<float>(samples, e.width, e.height, pattern_of(e.bayer));
	}
	return {};
}

void check_samples(const manifest_entry &e, const preview_image *preview) {
	std::vector<uint8_t> expected = expected_samples(e);
	// n is the expected byte count of the preview data. For example, 4 x 2 pixels of RGB4 is 48
	// bytes.
	size_t n = (size_t)e.width * e.height * bytes_per_pixel(code_of(e.format));
	// Catches a short fixture or a failed debayer before any byte of the preview is read.
	ASSERT_EQ(expected.size(), n);
	const uint8_t *got = (const uint8_t *)preview->m_raw_data;
	// DNG previews are read as 16-bit samples, n / 2 of them. Only the largest absolute difference
	// is checked.
	if (extension_of(e.file) == ".dng") {
		// LibRaw's own tool on the same file, within one count of rounding.
		const uint16_t *a = (const uint16_t *)got, *b = (const uint16_t *)expected.data();
		int worst = 0;
		for (size_t i = 0; i < n / 2; i++)
			worst = std::max(worst, abs((int)a[i] - (int)b[i]));
		EXPECT_LE(worst, 1);
		return;
	}
	// The test is written as !(difference <= 1e-6 * |expected|), so a NaN on either side counts as
	// a mismatch. The loop stops at the first bad sample, whose index is reported.
	if (e.bayer != "-" && code_of(e.format) == PIX_FMT_RGBF) {
		// Debayered floats: the library sums in single precision.
		const float *a = (const float *)got, *b = (const float *)expected.data();
		size_t first = n / 4;
		for (size_t i = 0; i < n / 4 && first == n / 4; i++)
			if (!(fabs((double)a[i] - (double)b[i]) <= fabs((double)b[i]) * 1e-6))
				first = i;
		EXPECT_EQ(first, n / 4) << "first different sample";
		return;
	}
	// Every other case must match byte for byte. Only the first differing index is reported, not
	// every difference.
	size_t first = n;
	for (size_t i = 0; i < n && first == n; i++)
		if (got[i] != expected[i])
			first = i;
	EXPECT_EQ(first, n) << "first different byte";
}

} // namespace

// Each manifest file goes through create_file_preview with the extension of its own name and the
// stretch setting its line names. Stderr is captured and shown only when a preview was expected
// but none came back.
TEST(ImageDispatch, EveryFixtureGivesItsExpectedPreview) {
	auto entries = read_manifest();
	// A lower bound on the entry count catches a missing or cut manifest, which would otherwise
	// pass with nothing tested.
	ASSERT_GT(entries.size(), 200u);
	for (auto &e : entries) {
		SCOPED_TRACE(e.file + " " + e.choice);
		std::vector<uint8_t> data = read_fixture(e.file);
		std::string extension = extension_of(e.file);
		preview_image *raw = nullptr;
		std::string err = capture_stderr([&]() { raw = create_file_preview(data.data(), data.size(), extension.c_str(), config_for(e.choice.c_str())); });
		// The unique_ptr releases the preview on every path, including the `continue` and
		// failed-ASSERT exits.
		std::unique_ptr<preview_image> preview(raw);
		if (e.result == "null") {
			EXPECT_EQ(preview, nullptr);
			continue;
		}
		ASSERT_NE(preview, nullptr) << err;
		EXPECT_EQ(preview->width(), e.width);
		EXPECT_EQ(preview->height(), e.height);
		// A "picture" result carries only its size: no pixel format code and no raw buffer.
		if (e.result == "picture") {
			EXPECT_EQ(preview->m_pix_format, 0u);
			EXPECT_EQ(preview->m_raw_data, nullptr);
			continue;
		}
		// For "ok" results, the raw fields must agree with the picture's size as well as the
		// manifest.
		EXPECT_EQ(preview->m_pix_format, code_of(e.format));
		EXPECT_EQ(preview->m_width, e.width);
		EXPECT_EQ(preview->m_height, e.height);
		ASSERT_NE(preview->m_raw_data, nullptr);
		check_samples(e, preview.get());
	}
}

TEST(ImageDispatch, ShortBuffersAndExtensions) {
	stretch_config_t config = config_for("AUTO");
	// Each buffer is a short prefix of some header. Copying stops at the first zero byte, because
	// copy uses strlen. Every one, offered as ".fits", must be refused.
	const char *shorts[] = { "", "S", "SIMPL", "SIMPLE", "RA", "RAW", "RAW2\1\0\0\0", "XISF", "XISF0100", "\xFF\xD8", "\xFF\xD8\xFF" };
	for (const char *s : shorts) {
		std::string copy(s, strlen(s));
		std::vector<uint8_t> exact(copy.begin(), copy.end());   // no byte after the data
		std::unique_ptr<preview_image> preview;
		capture_stderr([&]() { preview.reset(create_file_preview(exact.data(), exact.size(), ".fits", config)); });
		EXPECT_EQ(preview, nullptr) << s;
	}
	std::vector<uint8_t> png = read_fixture("picture.png");
	// The same PNG is refused with an empty or null extension. A null buffer is refused whatever
	// its claimed length. With ".png", the PNG opens.
	std::unique_ptr<preview_image> preview(create_file_preview(png.data(), png.size(), "", config));
	EXPECT_EQ(preview, nullptr) << "an empty extension stops before camera raw and Qt";
	EXPECT_EQ(create_file_preview(png.data(), png.size(), nullptr, config), nullptr);
	EXPECT_EQ(create_file_preview(nullptr, 10, ".png", config), nullptr);
	capture_stderr([&]() { preview.reset(create_file_preview(png.data(), png.size(), ".png", config)); });
	EXPECT_NE(preview, nullptr);

	// A FITS file with a broken header is not handed to Qt.
	std::vector<uint8_t> broken = read_fixture("fits_xtension.fits");
	// Starting from the FITS fixture, the first six bytes become SIMPLE. Everything after the
	// first 80-byte card is dropped, and the whole PNG is appended. The buffer starts like FITS
	// but its header cannot be parsed.
	memcpy(broken.data(), "SIMPLE", 6);
	broken.resize(80);
	broken.insert(broken.end(), png.begin(), png.end());
	capture_stderr([&]() { preview.reset(create_file_preview(broken.data(), broken.size(), ".png", config)); });
	EXPECT_EQ(preview, nullptr);

	// Called directly, create_tiff_preview refuses with this message. TIFF files open only through
	// create_file_preview, as the next test shows.
	std::string err = capture_stderr([&]() { preview.reset(create_tiff_preview(png.data(), png.size())); });
	EXPECT_EQ(preview, nullptr);
	EXPECT_NE(err.find("PREVIEW: create_tiff_preview(): not implemented!"), std::string::npos);
}

// TIFF files written by tifffile reach Qt's TIFF plugin (camera raw refuses
// them first) and keep their samples in the picture.
TEST(ImageDispatch, TiffFilesOpenThroughQt) {
	// Each case gives the QImage format to convert to and the channels and bytes per channel.
	// These fix the packed row size of the `.samples` fixture.
	struct { const char *file; QImage::Format format; int channels, bytes; } cases[] = {
		{ "tiff_grey8.tif", QImage::Format_Grayscale8, 1, 1 },
		{ "tiff_grey16.tif", QImage::Format_Grayscale16, 1, 2 },
		{ "tiff_rgb8.tif", QImage::Format_RGB888, 3, 1 },
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.file);
		std::vector<uint8_t> data = read_fixture(c.file), samples = read_fixture(std::string(c.file) + ".samples");
		std::unique_ptr<preview_image> preview;
		std::string err = capture_stderr([&]() { preview.reset(create_file_preview(data.data(), data.size(), ".tif", config_for("AUTO"))); });
		ASSERT_NE(preview, nullptr) << err;
		EXPECT_EQ(preview->m_pix_format, 0u) << "a picture from Qt, not a camera raw";
		// Checks the size first, so the row comparison below cannot read past the samples.
		ASSERT_EQ((size_t)preview->width() * preview->height() * c.channels * c.bytes, samples.size());
		QImage picture = preview->convertToFormat(c.format);
		// QImage scan lines may be padded, so rows are compared one at a time through
		// constScanLine against packed rows of row_bytes.
		size_t row_bytes = (size_t)picture.width() * c.channels * c.bytes, mismatches = 0;
		for (int y = 0; y < picture.height(); y++)
			mismatches += memcmp(picture.constScanLine(y), samples.data() + y * row_bytes, row_bytes) != 0;
		EXPECT_EQ(mismatches, 0u) << "rows that differ from the written samples";
	}
}

// The extension ".x" names no format. Each file still reaches the reader its contents belong to,
// and the refusal must print its message. The messages are matched as substrings, so some cases
// give only the end of a message.
TEST(ImageDispatch, MessagesOfRefusedFiles) {
	struct { const char *file; const char *message; } cases[] = {
		{ "xisf_float64.xisf", "XISF: Unsupported bitpix (BITPIX= -64)" },
		{ "xisf_no_format.xisf", "XISF: Unsupported bitpix (BITPIX= 0)" },
		{ "xisf_geometry_2ch.xisf", "XISF: Error parsing header res=-3" },
		{ "xisf_zlib_short_output.xisf", "XISF: Decompression failed res = -1" },
		{ "xisf_unknown_codec.xisf", "XISF: Decompression failed res = -3" },
		{ "xisf_zlib_huge_claim.xisf", "compressed bytes can not hold 4000000000 bytes" },
		{ "xisf_location_short.xisf", "XISF: Wrong size" },
		{ "xisf_zlib_beyond.xisf", "XISF: Wrong size" },
		{ "raw_RAW4.raw", "RAW: Unsupported image format" },
		{ "raw_RAW1.raw.cut1", "RAW: Image buffer is too short: can not fit the header (11B)" },
		{ "raw_RAW2.raw.cut4", "does not fit the buffer" },
		{ "garbage.jpg", "JPEG image can not be decoded" },
		{ "tiff_huge_claim.tif", "PREVIEW: picture of 60000 x 60000 pixels is too large" },
		{ "fits_i64.fits", "FITS: Unsupported bitpix (BITPIX= 64)" },
	};
	for (auto &c : cases) {
		std::vector<uint8_t> data = read_fixture(c.file);
		std::unique_ptr<preview_image> preview;
		std::string err = capture_stderr([&]() { preview.reset(create_file_preview(data.data(), data.size(), ".x", config_for("AUTO"))); });
		EXPECT_EQ(preview, nullptr) << c.file;
		EXPECT_NE(err.find(c.message), std::string::npos) << c.file << ": " << err;
	}
}

TEST(CameraRaw, MetadataAndFailures) {
	std::vector<uint8_t> dng = read_fixture("camera.dng");
	camera_raw_metadata info;
	// The 0x7F fill makes any byte the reader leaves unwritten non-zero and visible.
	memset(&info, 0x7F, sizeof(info));
	ASSERT_EQ(dslr_raw_read_metadata(dng.data(), dng.size(), &info), 0);
	EXPECT_STREQ(info.make, "Zel");
	EXPECT_STREQ(info.model, "Test Camera");
	EXPECT_EQ(info.raw_width, 48);
	EXPECT_EQ(info.raw_height, 32);
	EXPECT_FLOAT_EQ(info.temperature, -273.15f);
	// Each text field must hold a terminator within its size, even though it started filled with
	// 0x7F.
	for (const char *text : { info.normalized_make, info.lens, info.lens_make, info.artist })
		EXPECT_LT(strnlen(text, 64), 64u);
	EXPECT_LT(strnlen(info.description, 512), 512u);

	// A null info pointer gives -1. Unreadable data gives a non-zero result and must leave every
	// byte of info as it was; the first byte of make is the witness.
	EXPECT_EQ(dslr_raw_read_metadata(dng.data(), dng.size(), nullptr), -1);
	memset(&info, 0x7F, sizeof(info));
	std::vector<uint8_t> junk(1000, 0x55);
	capture_stderr([&]() { EXPECT_NE(dslr_raw_read_metadata(junk.data(), junk.size(), &info), 0); });
	EXPECT_EQ((uint8_t)info.make[0], 0x7F) << "info untouched on failure";

	// Failures after open and unpack release everything (LeakSanitizer watches).
	camera_raw_image image;
	// Cuts at 100 bytes, at half the file and 10 bytes short of its end. The result is ignored,
	// and whatever data was set is freed.
	for (size_t cut : { (size_t)100, dng.size() / 2, dng.size() - 10 }) {
		capture_stderr([&]() { dslr_raw_decode(dng.data(), cut, &image); });
		free(image.data);
	}
	// The whole file decodes debayered, at six bytes per pixel, the same size as RGB4 above.
	ASSERT_EQ(dslr_raw_decode(dng.data(), dng.size(), &image), 0);
	EXPECT_TRUE(image.debayered);
	EXPECT_STREQ(image.pattern, "RGGB");
	EXPECT_EQ(image.size, (size_t)image.width * image.height * 6);
	free(image.data);
}
