// XISF reader: header fields and codes, unshuffling and the data-block checks.

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <memory>

#include <lz4.h>
#include <zlib.h>

#include "fixtures.h"
#include "xisf_reader.h"

namespace {

// A minimal document with one Image element carrying the given attributes and children.
std::string image_xml(const std::string &attributes, const std::string &children = "") {
	return "<?xml version=\"1.0\"?><xisf version=\"1.0\"><Image " + attributes + ">" + children + "</Image></xisf>";
}

int read_header(const std::string &xml, xisf_header_info *header, std::vector<uint8_t> block = {}) {
	auto file = xisf_file(xml, block);
	return xisf_read_header(file.data(), file.size(), header);
}

// A 4 x 4 16-bit mono XISF whose block is compressed with codec ("zlib+sh",
// "lz4+sh", ...) and declares item_size; the block itself holds 32 bytes.
std::vector<uint8_t> shuffled_xisf(const std::string &codec, const std::string &item_size) {
	std::vector<uint8_t> raw(32);
	for (size_t i = 0; i < raw.size(); i++)
		raw[i] = (uint8_t)(i * 11);
	std::vector<uint8_t> packed;
	if (codec.compare(0, 4, "zlib") == 0) {
		packed.resize(compressBound(raw.size()));
		uLongf n = packed.size();
		compress(packed.data(), &n, raw.data(), raw.size());
		packed.resize(n);
	} else {
		packed.resize(LZ4_compressBound((int)raw.size()));
		packed.resize(LZ4_compress_default((const char *)raw.data(), (char *)packed.data(), (int)raw.size(), (int)packed.size()));
	}
	auto xml = [&](size_t position) {
		char location[64];
		// The position is padded to eight digits, so the XML has the same length for any position.
		// The block can then be placed right after the 16 bytes that precede the XML plus the XML
		// itself.
		snprintf(location, sizeof(location), "attachment:%08zu:%zu", position, packed.size());
		return image_xml("geometry=\"4:4:1\" sampleFormat=\"UInt16\" location=\"" + std::string(location) + "\" compression=\"" + codec + ":32:" + item_size + "\"");
	};
	return xisf_file(xml(16 + xml(0).size()), packed);
}

} // namespace

TEST(XisfReader, UnshufflesWholeItemsAndCopiesTheRest) {
	const uint8_t in[10] = { 0, 4, 1, 5, 2, 6, 3, 7, 8, 9 };
	uint8_t out[10] = { 0 };
	// Eight bytes make two whole 4-byte items. Their byte planes { 0, 4 }, { 1, 5 }, { 2, 6 }, {
	// 3, 7 } interleave back to 0 to 7. The remaining bytes 8 and 9 are copied as they are.
	xisf_unshuffle(out, in, sizeof(in), 4);
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(out[i], i) << i;
	uint8_t untouched[2] = { 42, 42 };
	// An item size of 0 and a null input each leave the output untouched.
	xisf_unshuffle(untouched, in, 2, 0);
	xisf_unshuffle(untouched, nullptr, 2, 1);
	EXPECT_EQ(untouched[0], 42);
}

// An item size past the block leaves no whole item: the bytes are copied at
// once, and a file that declares one is refused without looping over it.
TEST(XisfReader, RefusesAShuffleItemSizeLargerThanTheBlock) {
	const uint8_t in[5] = { 1, 2, 3, 4, 5 };
	uint8_t out[5] = { 0 };
	xisf_unshuffle(out, in, sizeof(in), SIZE_MAX);
	EXPECT_EQ(memcmp(out, in, sizeof(in)), 0);
	for (const char *codec : { "zlib+sh", "lz4+sh", "lz4hc+sh" }) {
		auto valid = shuffled_xisf(codec, "2");
		std::unique_ptr<preview_image> good(create_xisf_preview(valid.data(), valid.size(), config_for("NONE")));
		EXPECT_NE(good, nullptr) << codec << " with items of 2 bytes";
		// 33 is one byte past the 32-byte block; the other two are far larger. The message must
		// echo the size exactly as declared.
		for (const char *item_size : { "33", "1000000000000", "18446744073709551615" }) {
			auto file = shuffled_xisf(codec, item_size);
			preview_image *preview = nullptr;
			std::string err = capture_stderr([&]() { preview = create_xisf_preview(file.data(), file.size(), config_for("NONE")); });
			EXPECT_EQ(preview, nullptr) << codec << ":" << item_size;
			delete preview;
			EXPECT_NE(err.find("XISF: Shuffle item size " + std::string(item_size) + " larger than the block of 32 bytes"), std::string::npos) << err;
		}
	}
}

TEST(XisfReader, ReadsHeaderFields) {
	std::string children =
		"<Property id=\"Instrument:Camera:Name\" type=\"String\">ZWO ASI294</Property>"
		"<Property id=\"Instrument:ExposureTime\" type=\"Float32\" value=\"2.5\"/>"
		"<Property id=\"Instrument:Sensor:Temperature\" type=\"Float32\" value=\"-10\"/>"
		"<Property id=\"Observation:Time:Start\" type=\"TimePoint\" value=\"2024-01-02T03:04:05Z\"/>"
		"<ColorFilterArray pattern=\"GRBG\" width=\"2\" height=\"2\"/>";
	xisf_header_info h;
	// Geometry gives width:height:channels, and Float32 maps to bitpix -32. The location gives
	// position and size, and the compression gives codec, uncompressed size and item size. The
	// extra `geo` attribute must not be taken for `geometry`.
	ASSERT_EQ(read_header(image_xml("geometry=\"640:480:3\" sampleFormat=\"Float32\" pixelStorage=\"Normal\" byteOrder=\"big\" "
		"colorSpace=\"RGB\" imageType=\"Light\" location=\"attachment:4096:3686400\" compression=\"lz4hc+sh:3686400:4\" geo=\"1:1:2\"", children), &h), 0);
	EXPECT_EQ(h.width, 640);
	EXPECT_EQ(h.height, 480);
	EXPECT_EQ(h.channels, 3);
	EXPECT_EQ(h.bitpix, -32);
	EXPECT_TRUE(h.normal_storage);
	EXPECT_TRUE(h.big_endian);
	EXPECT_STREQ(h.colour_space, "RGB");
	EXPECT_STREQ(h.image_type, "Light");
	EXPECT_EQ(h.data_position, 4096u);
	EXPECT_EQ(h.data_size, 3686400u);
	EXPECT_STREQ(h.compression, "lz4hc+sh");
	EXPECT_EQ(h.uncompressed_size, 3686400u);
	EXPECT_EQ(h.shuffle_item_size, 4u);
	EXPECT_STREQ(h.camera, "ZWO ASI294");
	EXPECT_FLOAT_EQ(h.exposure, 2.5f);
	EXPECT_FLOAT_EQ(h.sensor_temperature, -10.0f);
	EXPECT_STREQ(h.observation_start, "2024-01-02T03:04:05Z");
	EXPECT_STREQ(h.bayer_pattern, "GRBG");

	// Defaults, and long texts cut to their field.
	ASSERT_EQ(read_header(image_xml("geometry=\"1:1:1\" colorSpace=\"" + std::string(300, 'x') + "\""), &h), 0);
	EXPECT_EQ(h.exposure, -1.0f);
	EXPECT_EQ(h.bitpix, 0);
	EXPECT_FALSE(h.normal_storage);
	EXPECT_EQ(strlen(h.colour_space), sizeof(h.colour_space) - 1);
}

TEST(XisfReader, HeaderCodes) {
	xisf_header_info h;
	// A null or empty buffer gives -2. Too short a buffer or no xisf root gives -4.
	EXPECT_EQ(xisf_read_header(nullptr, 10, &h), -2);
	uint8_t one = 'X';
	EXPECT_EQ(xisf_read_header(&one, 0, &h), -2);
	EXPECT_EQ(xisf_read_header(&one, 1, &h), -4);
	auto no_xisf = xisf_file("<foo/>", {});
	EXPECT_EQ(xisf_read_header(no_xisf.data(), no_xisf.size(), &h), -4);
	auto header_beyond = xisf_file(image_xml("geometry=\"1:1:1\""), {});
	// Raises the header length stored in the preamble past the end of the buffer.
	header_beyond[9] = 0x10;
	EXPECT_EQ(xisf_read_header(header_beyond.data(), header_beyond.size(), &h), -4);
	// A second channel or an inline location gives -3. Malformed or negative numbers and a
	// compression without exactly codec:size:item give -1. Float64 passes the header, although the
	// preview refuses it, as MessagesOfRefusedFiles shows.
	struct { std::string attributes; int code; } cases[] = {
		{ "geometry=\"4:4:2\"", -3 },
		{ "geometry=\"4:4:1\" location=\"inline:0:16\"", -3 },
		{ "geometry=\"4:4\"", -1 },
		{ "geometry=\"0:4:1\"", -1 },
		{ "geometry=\"4:-4:1\"", -1 },
		{ "geometry=\"4:4:1\" location=\"attachment:x:1\"", -1 },
		{ "geometry=\"4:4:1\" location=\"attachment:1:-1\"", -1 },
		{ "geometry=\"4:4:1\" compression=\"zlib\"", -1 },
		{ "geometry=\"4:4:1\" compression=\"zlib:1:2:3\"", -1 },
		{ "geometry=\"4:4:1\" sampleFormat=\"Float64\"", 0 },
	};
	for (auto &c : cases)
		EXPECT_EQ(read_header(image_xml(c.attributes), &h), c.code) << c.attributes;
	// An Image element without attributes: its children are not read.
	EXPECT_EQ(read_header(image_xml("", "<Property id=\"Instrument:Camera:Name\">ZWO</Property><ColorFilterArray pattern=\"RGGB\"/>"), &h), 0);
	EXPECT_STREQ(h.camera, "");
	EXPECT_STREQ(h.bayer_pattern, "");
	EXPECT_EQ(h.width, 0);
	// A document without an Image element gives -1, and so does one whose tags mismatch. The
	// mismatch's parser messages are captured.
	EXPECT_EQ(read_header("<xisf><Metadata/></xisf>", &h), -1);
	EXPECT_EQ(read_header("<xisf></xisf>", &h), -1);
	capture_stderr([&]() { EXPECT_EQ(read_header("<xisf><Image></Imagx></xisf>", &h), -1); });
}

TEST(XisfReader, DecompressesExactlyTheDeclaredSize) {
	std::vector<uint8_t> raw(64);
	for (size_t i = 0; i < raw.size(); i++)
		raw[i] = (uint8_t)(i * 7);
	std::vector<uint8_t> packed(compressBound(raw.size()));
	uLongf packed_size = packed.size();
	ASSERT_EQ(compress(packed.data(), &packed_size, raw.data(), raw.size()), Z_OK);
	packed.resize(packed_size);
	xisf_header_info h;
	// Only the compression, sizes and position matter to xisf_decompress. The rest of the header
	// stays zero, item size included.
	memset(&h, 0, sizeof(h));
	strcpy(h.compression, "zlib");
	h.data_size = packed.size();
	std::vector<uint8_t> out(128);
	// The declared size must equal the inflated size exactly, so 63 and 65 both fail. Position 1
	// starts inside the stream. A position near UINT64_MAX must not wrap around into the buffer.
	struct { uint64_t declared; uint64_t position; int code; } cases[] = {
		{ 64, 0, 0 }, { 63, 0, -1 }, { 65, 0, -1 }, { 64, 1, -1 }, { 64, UINT64_MAX - 2, -1 },
	};
	for (auto &c : cases) {
		h.uncompressed_size = c.declared;
		h.data_position = c.position;
		EXPECT_EQ(xisf_decompress(packed.data(), packed.size(), &h, out.data()), c.code) << c.declared << " at " << c.position;
	}
	h.uncompressed_size = 64;
	h.data_position = 0;
	strcpy(h.compression, "zlib+sh");
	// A "+sh" codec with the zero item size is refused. An unknown codec gives -3.
	EXPECT_EQ(xisf_decompress(packed.data(), packed.size(), &h, out.data()), -1) << "shuffled without an item size";
	strcpy(h.compression, "rle");
	EXPECT_EQ(xisf_decompress(packed.data(), packed.size(), &h, out.data()), -3);
}

TEST(XisfReader, ReadsAHeaderWithManyAttributesAndChildren) {
	// Linear in the header: a quadratic walk would not finish within the test's time.
	std::string attributes, children;
	// 100000 attributes and 100000 children come before the geometry and the filter array, so both
	// are found only after walking all of them.
	for (int i = 0; i < 100000; i++) {
		attributes += "a" + std::to_string(i) + "='1' ";
		children += "<Property id='p" + std::to_string(i) + "' value='1'/>";
	}
	xisf_header_info h;
	ASSERT_EQ(read_header(image_xml(attributes + "geometry='3:2:1'", children + "<ColorFilterArray pattern='BGGR'/>"), &h), 0);
	EXPECT_EQ(h.width, 3);
	EXPECT_STREQ(h.bayer_pattern, "BGGR");
}
