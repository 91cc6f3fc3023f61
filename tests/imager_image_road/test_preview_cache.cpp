// The preview cache: keys, limits in count and bytes, rebuilds, the busy mark
// and previews prepared off the GUI thread.
#include <string.h>

#include <QGuiApplication>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "preview_cache.h"

namespace {

// A 16-bit mono FITS image of width x height with a ramp.
std::string fits_image(int width, int height) {
	// Builds a minimal FITS file: 80-character header cards padded to one 2880-byte block, then
	// big-endian 16-bit samples padded to whole 2880-byte blocks. For example, 8 x 6 gives 96 data
	// bytes, which are padded to 2880.
	std::string header;
	auto card = [&](const std::string &text) { header += text + std::string(80 - text.size(), ' '); };
	card("SIMPLE  =                    T");
	card("BITPIX  =                   16");
	card("NAXIS   =                    2");
	// The value is right-justified so it ends at column 30, since "NAXIS1  = " is 10 characters
	// plus 20 columns for the value.
	card("NAXIS1  = " + std::string(20 - std::to_string(width).size(), ' ') + std::to_string(width));
	card("NAXIS2  = " + std::string(20 - std::to_string(height).size(), ' ') + std::to_string(height));
	card("END");
	header.resize(2880, ' ');
	std::string data((size_t)width * height * 2, '\0');
	for (size_t i = 0; i < data.size() / 2; i++) {
		// The sample is i * 7, high byte first. Masking the high byte to 7 bits keeps every value
		// non-negative as a signed 16-bit number, so the ramp wraps instead of going negative. For
		// example, i = 100 gives 700 = 0x02BC, stored as 0x02, 0xBC.
		data[2 * i] = (char)((i * 7) >> 8 & 0x7F);
		data[2 * i + 1] = (char)(i * 7);
	}
	data.resize((data.size() + 2879) / 2880 * 2880, '\0');
	return header + data;
}

// Pairs an item with its own bytes, since item.blob.value points into data. The tests that need
// many blobs hold them through unique_ptr, so a growing vector never moves a blob and the pointers
// handed to the cache stay valid.
struct blob {
	indigo_item item;
	std::string data;
	indigo_property property;  // a header only, last: its items member is open-ended
	blob(const char *device, const char *name, const char *item_name, std::string bytes) : data(std::move(bytes)) {
		memset(&property, 0, sizeof(property));
		memset(&item, 0, sizeof(item));
		strcpy(property.device, device);
		strcpy(property.name, name);
		property.type = INDIGO_BLOB_VECTOR;
		strcpy(item.name, item_name);
		strcpy(item.blob.format, ".fits");
		item.blob.value = &data[0];
		item.blob.size = (long)data.size();
	}
};

// The baseline settings most calls use; other tests compare them with a config whose first
// argument is 4.
const stretch_config_t plain = make_stretch_config(0, 0, PIX_FMT_AUTO);

class PreviewCacheTest : public ::testing::Test {
protected:
	// Qt wants argc and argv to outlive the application object, hence the statics. The object is
	// created once per process and never deleted.
	static void SetUpTestSuite() {
		static int argc = 1;
		static char name[] = "test";
		static char *argv[] = { name, nullptr };
		if (!QGuiApplication::instance())
			new QGuiApplication(argc, argv);
	}
	// Cache state is global, so each test empties it and restores the default byte limit that
	// BoundedInCountAndBytes lowers.
	void TearDown() override {
		preview_cache::clear();
		preview_cache::set_byte_limit(PREVIEW_CACHE_BYTES);
	}
};

} // namespace

TEST_F(PreviewCacheTest, KeysCreateAndRemove) {
	blob b("Imager Agent", "CCD_IMAGE", "IMAGE", fits_image(8, 6));
	// Keys join device, property and item names with dots.
	EXPECT_EQ(preview_cache::create_key(&b.property, &b.item).toStdString(), "Imager Agent.CCD_IMAGE.IMAGE");
	ASSERT_TRUE(preview_cache::create(&b.property, &b.item, plain));
	preview_image *p = preview_cache::get("Imager Agent.CCD_IMAGE.IMAGE");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->width(), 8);
	EXPECT_NE(p->m_raw_data, nullptr);
	// An item that is no image takes the old preview with it.
	blob bad("Imager Agent", "CCD_IMAGE", "IMAGE", "not an image at all");
	EXPECT_FALSE(preview_cache::create(&bad.property, &bad.item, plain));
	EXPECT_EQ(preview_cache::get("Imager Agent.CCD_IMAGE.IMAGE"), nullptr);
	// Not a BLOB vector: nothing.
	b.property.type = INDIGO_TEXT_VECTOR;
	EXPECT_FALSE(preview_cache::create(&b.property, &b.item, plain));
	b.property.type = INDIGO_BLOB_VECTOR;
	ASSERT_TRUE(preview_cache::create(&b.property, &b.item, plain));
	EXPECT_TRUE(preview_cache::remove(&b.property, "IMAGE"));
	EXPECT_FALSE(preview_cache::remove(&b.property, "IMAGE"));
	// add: a null image removes the entry and says so.
	EXPECT_TRUE(preview_cache::add("k", new preview_image(4, 4, QImage::Format_RGB32)));
	EXPECT_FALSE(preview_cache::add("k", nullptr));
	EXPECT_EQ(preview_cache::get("k"), nullptr);
	EXPECT_EQ(preview_cache::bytes(), 0);
}

TEST_F(PreviewCacheTest, BoundedInCountAndBytes) {
	std::vector<std::unique_ptr<blob>> blobs;
	// 33 creates from distinct devices exceed the count limit by one. The newest (index 32) must
	// survive.
	for (int i = 0; i < 33; i++) {
		blobs.emplace_back(new blob(("Guider Agent " + std::to_string(i)).c_str(), "CCD_IMAGE", "IMAGE", fits_image(8, 6)));
		ASSERT_TRUE(preview_cache::create(&blobs.back()->property, &blobs.back()->item, plain));
	}
	EXPECT_EQ(preview_cache::count(), 32);
	EXPECT_NE(preview_cache::get("Guider Agent 32.CCD_IMAGE.IMAGE"), nullptr);
	// add sets no limit.
	for (int i = 0; i < 3; i++)
		preview_cache::add(QString("solver %1").arg(i), new preview_image(2, 2, QImage::Format_RGB32));
	// 32 from create plus 3 from add, since add evicts nothing.
	EXPECT_EQ(preview_cache::count(), 35);
	preview_cache::clear();
	EXPECT_EQ(preview_cache::get("Guider Agent 32.CCD_IMAGE.IMAGE"), nullptr);
	EXPECT_EQ(preview_cache::count(), 0);

	// Bytes: each 512 x 512 16-bit frame holds its samples and its picture.
	blob first("A", "CCD_IMAGE", "IMAGE", fits_image(512, 512)), second("B", "CCD_IMAGE", "IMAGE", fits_image(512, 512)),
		third("C", "CCD_IMAGE", "IMAGE", fits_image(512, 512));
	ASSERT_TRUE(preview_cache::create(&first.property, &first.item, plain));
	long long one = preview_cache::bytes();
	EXPECT_GE(one, 512LL * 512 * 3);
	// The limit is 2.5 times one frame. Two equal frames fit, a third does not, so creating C
	// evicts one entry while C itself stays.
	preview_cache::set_byte_limit(one * 2 + one / 2);
	ASSERT_TRUE(preview_cache::create(&second.property, &second.item, plain));
	ASSERT_TRUE(preview_cache::create(&third.property, &third.item, plain));
	EXPECT_EQ(preview_cache::count(), 2);
	EXPECT_LE(preview_cache::bytes(), one * 2 + one / 2);
	EXPECT_NE(preview_cache::get("C.CCD_IMAGE.IMAGE"), nullptr);
	// The newest entry stays even when it alone is over the limit.
	preview_cache::set_byte_limit(10);
	ASSERT_TRUE(preview_cache::create(&first.property, &first.item, plain));
	EXPECT_EQ(preview_cache::count(), 1);
	EXPECT_NE(preview_cache::get("A.CCD_IMAGE.IMAGE"), nullptr);
}

TEST_F(PreviewCacheTest, RestretchAndRebuild) {
	blob b("Imager Agent", "CCD_IMAGE", "IMAGE", fits_image(64, 48));
	QString key = preview_cache::create_key(&b.property, &b.item);
	// With no entry yet, both restretch and rebuild fail.
	EXPECT_FALSE(preview_cache::restretch(key, plain));
	EXPECT_FALSE(preview_cache::rebuild(key, &b.item, plain));
	ASSERT_TRUE(preview_cache::create(&b.property, &b.item, plain));
	// A copy taken before restretch, for comparing after the entry changes.
	QImage before = preview_cache::get(key)->copy();
	ASSERT_TRUE(preview_cache::restretch(key, make_stretch_config(4, 0, PIX_FMT_AUTO)));
	preview_image *hard = preview_cache::get(key);
	ASSERT_NE(hard, nullptr);
	EXPECT_EQ(hard->size(), before.size());
	EXPECT_NE(hard->copy(), before) << "a harder stretch changes the picture";
	// Restretch keeps the raw samples, so later restretches remain possible.
	EXPECT_NE(hard->m_raw_data, nullptr);
	// rebuild needs an item to read from; with nullptr it fails.
	EXPECT_FALSE(preview_cache::rebuild(key, nullptr, plain));
	ASSERT_TRUE(preview_cache::rebuild(key, &b.item, plain));
	// Rebuilding with the original settings reproduces the original picture exactly.
	EXPECT_EQ(preview_cache::get(key)->copy(), before);
}

TEST_F(PreviewCacheTest, BusyMarkUnderTheTopEdge) {
	preview_image *picture = new preview_image(800, 600, QImage::Format_RGB32);
	picture->fill(Qt::black);
	ASSERT_TRUE(preview_cache::add("Imager Agent.CCD_IMAGE.IMAGE", picture));
	preview_cache::obsolete("Imager Agent", "CCD_IMAGE", "IMAGE");
	preview_image *p = preview_cache::get("Imager Agent.CCD_IMAGE.IMAGE");
	ASSERT_NE(p, nullptr);
	// -1 means no non-black pixel seen yet. The scan is row-major, so the first hit fixes top and
	// the last sets bottom.
	int top = -1, bottom = -1, left = -1;
	for (int y = 0; y < p->height(); y++)
		for (int x = 0; x < p->width(); x++)
			if (p->pixel(x, y) != qRgb(0, 0, 0)) {
				if (top < 0)
					top = y;
				bottom = y;
				if (left < 0 || x < left)
					left = x;
			}
	// The bounding box of non-black pixels locates the mark: at least 30 pixels down, under 90,
	// and starting 40 to 59 pixels in.
	ASSERT_GE(top, 0) << "the mark is painted";
	EXPECT_GE(top, 30);
	EXPECT_LT(bottom, 30 + 60) << "a 40-pixel font";
	EXPECT_GE(left, 40);
	EXPECT_LT(left, 60);
	// Absent keys are left alone.
	preview_cache::obsolete("Guider Agent", "CCD_IMAGE", "IMAGE");
}

// A preview prepared on another thread is what create stores, when it was
// built with the same settings; with other settings create builds afresh.
// What waits is bounded and goes with its item.
TEST_F(PreviewCacheTest, PreparedPreviewsAreTakenOnce) {
	blob b("Imager Agent", "CCD_IMAGE", "IMAGE", fits_image(64, 48));
	const stretch_config_t hard = make_stretch_config(4, 0, PIX_FMT_AUTO);
	// Prepared on a separate thread with the hard settings, then joined before the GUI-side
	// create.
	std::thread([&] { EXPECT_TRUE(preview_cache::prepare(&b.property, &b.item, hard)); }).join();
	EXPECT_EQ(preview_cache::prepared_count(), 1);
	// The item's data change after the preview was prepared: the picture's size tells which was used.
	b.data = fits_image(16, 12);
	b.item.blob.value = &b.data[0];
	b.item.blob.size = (long)b.data.size();
	QString key = preview_cache::create_key(&b.property, &b.item);
	ASSERT_TRUE(preview_cache::create(&b.property, &b.item, hard));
	// The width 64 shows the prepared frame was used, not the current 16 x 12 data.
	EXPECT_EQ(preview_cache::get(key)->width(), 64) << "the prepared preview is stored";
	EXPECT_EQ(preview_cache::prepared_count(), 0);
	ASSERT_TRUE(preview_cache::create(&b.property, &b.item, hard));
	// The prepared entry is gone, so this create decodes the current data.
	EXPECT_EQ(preview_cache::get(key)->width(), 16) << "taken once only";

	ASSERT_TRUE(preview_cache::prepare(&b.property, &b.item, hard));
	b.data = fits_image(8, 6);
	b.item.blob.value = &b.data[0];
	b.item.blob.size = (long)b.data.size();
	ASSERT_TRUE(preview_cache::create(&b.property, &b.item, plain));
	// A settings mismatch makes create ignore the prepared preview and discard it, as the count of
	// 0 confirms.
	EXPECT_EQ(preview_cache::get(key)->width(), 8) << "other settings: built afresh";
	EXPECT_EQ(preview_cache::prepared_count(), 0);

	// Bounded, and forgotten with the item; what cannot be previewed is not kept.
	std::vector<std::unique_ptr<blob>> blobs;
	// All these blobs share one key, yet the count reaches the cap. Prepared entries are therefore
	// held per item, and two beyond the cap are dropped.
	for (int i = 0; i < PREVIEW_CACHE_PREPARED + 2; i++) {
		blobs.emplace_back(new blob("Guider Agent", "CCD_IMAGE", "IMAGE", fits_image(8, 6)));
		ASSERT_TRUE(preview_cache::prepare(&blobs.back()->property, &blobs.back()->item, plain));
	}
	EXPECT_EQ(preview_cache::prepared_count(), PREVIEW_CACHE_PREPARED);
	// The last item's entry was kept, since forgetting it lowers the count by one.
	preview_cache::forget_prepared(&blobs.back()->item);
	EXPECT_EQ(preview_cache::prepared_count(), PREVIEW_CACHE_PREPARED - 1);
	blob bad("Imager Agent", "CCD_IMAGE", "IMAGE", "not an image");
	// A failed prepare stores nothing.
	EXPECT_FALSE(preview_cache::prepare(&bad.property, &bad.item, plain));
	EXPECT_EQ(preview_cache::prepared_count(), PREVIEW_CACHE_PREPARED - 1);
	// clear also empties the prepared previews.
	preview_cache::clear();
	EXPECT_EQ(preview_cache::prepared_count(), 0);
}
