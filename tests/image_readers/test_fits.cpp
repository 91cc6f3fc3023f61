// FITS reader: header cards, sample conversion and the preview's format.

#include <gtest/gtest.h>

#include <string.h>

#include "fits_reader.h"
#include "fixtures.h"

namespace {

// The five cards of a two-axis image: SIMPLE, BITPIX, NAXIS = 2, then NAXIS1 (width) and NAXIS2
// (height), in the order the parser requires.
std::vector<std::string> image_cards(int bitpix, int width, int height) {
	return { "SIMPLE  =                    T", "BITPIX  = " + std::to_string(bitpix), "NAXIS   =                    2",
		"NAXIS1  = " + std::to_string(width), "NAXIS2  = " + std::to_string(height) };
}

// Converts one stored big-endian sample and returns the native result widened.
uint64_t convert_one(int bitpix, const char *bscale, const char *bzero, std::vector<uint8_t> stored) {
	// A 1 x 1 image with BSCALE and BZERO cards added only when given.
	auto cards = image_cards(bitpix, 1, 1);
	if (bscale)
		cards.push_back(std::string("BSCALE  = ") + bscale);
	if (bzero)
		cards.push_back(std::string("BZERO   = ") + bzero);
	auto file = fits_file(cards, stored);
	fits_header_info header;
	EXPECT_EQ(fits_parse_header(file.data(), file.size(), &header), 0);
	// out starts at zero, so the bytes a narrower sample does not write stay zero.
	uint64_t out = 0;
	EXPECT_EQ(fits_convert_data(file.data(), file.size(), &header, &out), 0);
	return out;
}

} // namespace

TEST(FitsReader, ConvertsWithBzeroAndBscale) {
	// Worked cases. A stored 0x8000 is -32768, and with BZERO 32768 it becomes 0. 0x7FFF becomes
	// 65535. With BSCALE 2 and BZERO 10, 5 becomes 20. With BSCALE 0.5, 5 gives 2.5, truncated to
	// 2. BZERO -128 on 8 bits turns 5 into -123, whose byte is 0x85. A NaN BZERO gives 0.
	struct { int bitpix; const char *bscale, *bzero; std::vector<uint8_t> stored; uint64_t expected; } cases[] = {
		{ 16, nullptr, "32768", { 0x80, 0x00 }, 0 },
		{ 16, nullptr, "32768", { 0x7F, 0xFF }, 65535 },
		{ 16, nullptr, "32768.0", { 0x00, 0x01 }, 32769 },
		{ 16, nullptr, nullptr, { 0xFF, 0xFE }, 65534 },            // signed bits kept
		{ 16, "2", "10", { 0x00, 0x05 }, 20 },
		{ 16, "0.5", nullptr, { 0x00, 0x05 }, 2 },                  // truncated toward zero
		{ 32, nullptr, "2147483648", { 0x7F, 0xFF, 0xFF, 0xFF }, 4294967295u },
		{ 32, nullptr, "2147483648", { 0x80, 0x00, 0x00, 0x00 }, 0 },
		{ 32, "1.0E300", nullptr, { 0x00, 0x00, 0x00, 0x02 }, 0xFFFFFFFFu }, // saturates, no undefined cast
		{ 8, nullptr, "-128", { 0x05 }, 0x85 },
		{ 8, "1", "NaN", { 0x05 }, 0 },
	};
	for (auto &c : cases)
		EXPECT_EQ(convert_one(c.bitpix, c.bscale, c.bzero, c.stored), c.expected) << c.bitpix << " " << (c.bscale ? c.bscale : "-") << " " << (c.bzero ? c.bzero : "-");
	float f;
	// A -32 sample comes back as float bits in the low four bytes, reinterpreted with memcpy.
	// BSCALE and BZERO apply to floats too.
	uint32_t bits = (uint32_t)convert_one(-32, "2", "1", { 0x3F, 0xC0, 0x00, 0x00 });
	memcpy(&f, &bits, 4);
	EXPECT_EQ(f, 4.0f);
}

TEST(FitsReader, HeaderCardsAndLayout) {
	auto cards = image_cards(8, 2, 2);
	// The quoted BAYERPAT value, padded and followed by a comment, must come back trimmed.
	// XBAYROFF 1.7 is kept as the integer 1.
	cards.push_back("BAYERPAT= 'GBRG    '           / pattern");
	cards.push_back("XBAYROFF=                  1.7");
	cards.push_back("BLANK   =                   -5");
	for (int i = 0; i < 28; i++)
		cards.push_back("HISTORY filler");
	// With the END card, the header has 37 cards of 80 bytes, 2960 bytes. That is one card more
	// than a 2880-byte block holds, so the data start at 5760.
	ASSERT_EQ(cards.size() + 1, 37u);
	auto file = fits_file(cards, { 1, 2, 3, 4 });
	fits_header_info header;
	ASSERT_EQ(fits_parse_header(file.data(), file.size(), &header), 0);
	EXPECT_EQ(header.header_size, 5760);
	EXPECT_STREQ(header.bayerpat, "GBRG");
	EXPECT_EQ(header.xbayroff, 1);
	EXPECT_EQ(header.blank, -5);
	EXPECT_EQ(fits_data_size(&header), 4u);
	uint8_t out[4];
	ASSERT_EQ(fits_convert_data(file.data(), file.size(), &header, out), 0);
	EXPECT_EQ(out[3], 4);
	// A buffer ending 3 bytes into the data holds only 3 of the 4 samples.
	EXPECT_EQ(fits_convert_data(file.data(), 5760 + 3, &header, out), -1) << "data beyond the buffer";

	// A zero-length axis is a header without data, not an error of the header.
	auto empty = fits_file(image_cards(16, 0, 4), {});
	ASSERT_EQ(fits_parse_header(empty.data(), empty.size(), &header), 0);
	EXPECT_EQ(fits_data_size(&header), 0u);

	// SIMPLE = F still parses (0) but prints a warning.
	auto f = fits_file({ "SIMPLE  =                    F", "BITPIX  =                    8", "NAXIS   =                    0" }, {});
	std::string err = capture_stderr([&]() { EXPECT_EQ(fits_parse_header(f.data(), f.size(), &header), 0); });
	EXPECT_NE(err.find("not a standard FITS file"), std::string::npos);
}

TEST(FitsReader, RefusesBrokenHeadersWithTheirMessage) {
	// Cards must come in order: SIMPLE, BITPIX, NAXIS, then NAXIS1 to NAXISn. The case of three
	// axes of 2147483647 gives a size no buffer can hold. An RGB CTYPE3 needs a third axis.
	struct { std::vector<std::string> cards; const char *message; } cases[] = {
		{ { "XTENSION= 'IMAGE   '" }, "Expected SIMPLE keyword, found XTENSION = 'IMAGE   '" },
		{ { "SIMPLE  =                    X" }, "invalid value of SIMPLE keyword, SIMPLE = X" },
		{ { "SIMPLE  =                    T", "BITPIX  =                   12" }, "invalid value of BITPIX 12" },
		{ { "SIMPLE  =                    T", "BITPIX  =                  abc" }, "Invalid value of BITPIX keyword, BITPIX = abc" },
		{ { "SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                 1000" }, "invalid value of NAXIS 1000" },
		{ { "SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                    2", "NAXIS2  =                    2" }, "expected NAXIS1 keyword, found NAXIS2 = 2" },
		{ { "SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                    1", "NAXIS1  =                   -3" }, "invalid value of NAXIS1 keyword, NAXIS1 = -3" },
		{ { "SIMPLE  =                    T", "BITPIX  =                   32", "NAXIS   =                    3", "NAXIS1  =           2147483647", "NAXIS2  =           2147483647", "NAXIS3  =           2147483647" }, "unsupported size of FITS image" },
		{ { "SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                    2", "NAXIS1  =                    2", "NAXIS2  =                    2", "CTYPE3  = 'RGB'" }, "File contains RGB image but NAXIS = 2 and NAXIS3 = 0" },
	};
	for (auto &c : cases) {
		auto file = fits_file(c.cards, {});
		fits_header_info header;
		int res = 0;
		std::string err = capture_stderr([&]() { res = fits_parse_header(file.data(), file.size(), &header); });
		EXPECT_EQ(res, -1) << c.message;
		EXPECT_NE(err.find(c.message), std::string::npos) << err;
	}
	// No END inside the buffer: the card loop stops at its end.
	std::vector<uint8_t> no_end = fits_file(image_cards(8, 1, 1), {});
	// Overwrites the card after the five image cards, the END card, so no END remains within the
	// first 2880 bytes.
	memcpy(no_end.data() + 5 * 80, "COMMENT", 7);
	fits_header_info header;
	std::string err = capture_stderr([&]() { EXPECT_EQ(fits_parse_header(no_end.data(), 2880, &header), -1); });
	EXPECT_NE(err.find("END keyword not found"), std::string::npos);
	// A buffer shorter than one 2880-byte block is refused.
	EXPECT_EQ(fits_parse_header(no_end.data(), 2879, &header), -1);
}

TEST(FitsReader, PreviewRefusesWhatItCannotShow) {
	// Each file has `data` bytes of value 7 after its cards. The 1-D 16-bit case shows that
	// refusal can name BITPIX for a header whose BITPIX alone is valid. For 100 x 100 16-bit,
	// 20000 bytes are needed and only 100 are there.
	struct { std::vector<std::string> cards; size_t data; const char *message; } cases[] = {
		{ image_cards(64, 2, 2), 32, "FITS: Unsupported bitpix (BITPIX= 64)" },
		{ image_cards(-64, 2, 2), 32, "FITS: Unsupported bitpix (BITPIX= -64)" },
		{ { "SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    1", "NAXIS1  =                    4" }, 8, "FITS: Unsupported bitpix (BITPIX= 16)" },
		{ { "SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                    3", "NAXIS1  =                    2", "NAXIS2  =                    2", "NAXIS3  =                    2" }, 8, "FITS: Unsupported image size 2 x 2 x 2" },
		{ image_cards(16, 0, 4), 0, "FITS: Unsupported image size 0 x 4 x 1" },
		{ image_cards(16, 100, 100), 100, "FITS: Image data do not fit the file" },
		{ image_cards(16, 2147483647, 2147483647), 100, "FITS: Image data do not fit the file" },
		{ { "SIMPLE  =                    T" }, 0, "FITS: Error parsing header" },
	};
	for (auto &c : cases) {
		auto file = fits_file(c.cards, std::vector<uint8_t>(c.data, 7));
		preview_image *preview = nullptr;
		std::string err = capture_stderr([&]() { preview = create_fits_preview(file.data(), file.size(), config_for("AUTO")); });
		EXPECT_EQ(preview, nullptr) << c.message;
		EXPECT_NE(err.find(c.message), std::string::npos) << err;
		// Deleting handles both the expected null and a preview returned by mistake.
		delete preview;
	}
}
