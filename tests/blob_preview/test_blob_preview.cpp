// Previews of BLOB items: dispatch by content, and the refusals before it.
#include "blob_preview.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace {

// A 4 x 2 16-bit FITS image, one header block and one data block.
std::string small_fits() {
	// BZERO 32768 makes the stored signed 16-bit values read as unsigned.
	const char *cards[] = { "SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
		"NAXIS1  =                    4", "NAXIS2  =                    2", "BZERO   =                32768", "END" };
	std::string header;
	for (const char *card : cards) {
		std::string c = card;
		c.resize(80, ' ');
		header += c;
	}
	// Seven cards fill 560 bytes; the rest of the block is blanks.
	header.resize(2880, ' ');
	std::string data(2880, '\0');
	for (int i = 0; i < 8; i++) {
		// Sample 3 is stored as 3000 - 32768 = -29768, the bytes 0x8B 0xB8, and reads back as
		// 3000.
		uint16_t stored = (uint16_t)((1000 * i) - 32768);   // big-endian, BZERO 32768
		data[2 * i] = (char)(stored >> 8);
		data[2 * i + 1] = (char)(stored & 0xff);
	}
	return header + data;
}

indigo_item blob_item(std::string &bytes, const char *format) {
	indigo_item item;
	memset(&item, 0, sizeof(item));
	strcpy(item.name, "IMAGE");
	snprintf(item.blob.format, sizeof(item.blob.format), "%s", format);
	// Empty bytes give a null value, which is the no data case below.
	item.blob.value = bytes.empty() ? nullptr : &bytes[0];
	item.blob.size = (long)bytes.size();
	return item;
}

stretch_config_t config() {
	return make_stretch_config(2, 0, PIX_FMT_AUTO);
}

}  // namespace

TEST(BlobPreview, FitsItemGivesItsSamples) {
	std::string bytes = small_fits();
	indigo_item item = blob_item(bytes, ".fits");
	std::unique_ptr<preview_image> preview(create_blob_item_preview(&item, config()));
	ASSERT_TRUE(preview);
	EXPECT_EQ(preview->m_pix_format, PIX_FMT_Y02);
	ASSERT_EQ(preview->m_width, 4);
	ASSERT_EQ(preview->m_height, 2);
	const uint16_t *samples = (const uint16_t *)preview->m_raw_data;
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(samples[i], 1000 * i) << i;
}

TEST(BlobPreview, RefusalsTable) {
	std::string fits = small_fits();
	std::string empty;
	indigo_item no_data = blob_item(empty, ".fits");
	indigo_item negative = blob_item(fits, ".fits");
	// Valid bytes with a negative size must still be refused.
	negative.blob.size = -1;
	indigo_item unknown = blob_item(fits, "");
	// 19 is the length of this text; with an empty format nothing tells its type.
	unknown.blob.value = (void *)"not an image at all";
	unknown.blob.size = 19;
	struct {
		const char *name;
		const indigo_item *item;
	} cases[] = { { "null item", nullptr }, { "no data", &no_data }, { "negative size", &negative }, { "no magic, no format", &unknown } };
	for (auto &c : cases)
		EXPECT_EQ(create_blob_item_preview(c.item, config()), nullptr) << c.name;
}

TEST(BlobPreview, PropertyMustBeABlobVector) {
	std::string bytes = small_fits();
	indigo_item item = blob_item(bytes, ".fits");
	indigo_property property;
	memset(&property, 0, sizeof(property));
	property.type = INDIGO_TEXT_VECTOR;
	// The item is not looked at: a bad pointer would be read otherwise.
	EXPECT_EQ(create_blob_preview(&property, (const indigo_item *)(uintptr_t)16, config()), nullptr);
	// A null property is refused even with a valid item.
	EXPECT_EQ(create_blob_preview(nullptr, &item, config()), nullptr);
	property.type = INDIGO_BLOB_VECTOR;
	// The same item is accepted once the type is a BLOB vector, so the refusals above came from
	// the property.
	std::unique_ptr<preview_image> preview(create_blob_preview(&property, &item, config()));
	EXPECT_TRUE(preview);
}
