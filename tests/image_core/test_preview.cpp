// Preview records and building: Bayer names, copies, repacking, sharing,
// presets, balance, and previews deleted by events served during a render.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <QCoreApplication>
#include <QTimer>
#include <memory>
#include <vector>

#include "image_preview.h"
#include "stretch.h"

// Returns the process's QCoreApplication, creating one only if none exists yet; argc and argv are
// static because QCoreApplication keeps referring to them for its whole lifetime. Tests that
// depend on timers or served events call this first.
static QCoreApplication *application() {
	static int argc = 1;
	static char name[] = "test_image_core";
	static char *argv[] = { name, nullptr };
	// A function-local static is initialised once, so every later call returns the same instance
	// and never builds a second application.
	static QCoreApplication *app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
	return app;
}

// Shorthand for a stretch_config_t made from a preset number, a balance mode and a Bayer choice.
// Preset and balance are narrowed to uint8_t, so values above 255 wrap.
static stretch_config_t config(int preset, int balance = 0, uint32_t bayer = 0) {
	return make_stretch_config((uint8_t)preset, (uint8_t)balance, bayer);
}

// Each case gives a pattern name, a depth (negative for float samples) and the caller's choice.
// With a choice of 0 or PIX_FMT_AUTO the name decides, and only its first two letters count: RGBG
// resolves like RGGB and GBGR like GBRG. A concrete choice overrides the name but still takes the
// variant for the depth. PIX_FMT_NONE, unknown names, depths of ±64, and a null name with no
// choice all give 0.
TEST(PreviewFormats, ResolveBayerFormat) {
	struct { const char *pattern; int depth; uint32_t choice; uint32_t result; } cases[] = {
		{ "RGGB", 8, 0, PIX_FMT_RGGB }, { "RGBG", 16, PIX_FMT_AUTO, PIX_FMT_RG16 },
		{ "GRBG", 32, 0, PIX_FMT_GR32 }, { "GRGB", -32, 0, PIX_FMT_GRF },
		{ "GBRG", 16, 0, PIX_FMT_GB16 }, { "GBGR", 8, 0, PIX_FMT_GBRG },
		{ "BGGR", -32, 0, PIX_FMT_BGF }, { "BGRG", 16, 0, PIX_FMT_BG16 },
		{ "GBRG", 16, PIX_FMT_RGGB, PIX_FMT_RG16 }, { nullptr, 16, PIX_FMT_BGGR, PIX_FMT_BG16 },
		{ "RGGB", 16, PIX_FMT_NONE, 0 }, { "XYZW", 16, 0, 0 }, { "RGGB", 64, 0, 0 }, { "RGGB", -64, 0, 0 },
		{ "RGGB", 16 + 256, 0, PIX_FMT_RG16 },   // only the low byte of the depth counts
		{ nullptr, 16, 0, 0 },
	};
	// A null pattern is printed as "null" because streaming a null char pointer is undefined.
	for (auto &c : cases)
		EXPECT_EQ(resolve_bayer_format(c.pattern, c.depth, c.choice), c.result) << (c.pattern ? c.pattern : "null") << " " << c.depth;
	// Every depth variant of a layout has the same offset: bit 4 shifts the pattern by one column
	// and bit 0 by one row. These are the values the debayer XORs with ((x & 1) << 4 | (y & 1)).
	// For example, GRBG gives 16, and at pixel (1, 0) that is 16 ^ 16 = 0, a red site.
	struct { uint32_t code; int offsets; } cfa[] = {
		{ PIX_FMT_RGGB, 0 }, { PIX_FMT_RG16, 0 }, { PIX_FMT_RG32, 0 }, { PIX_FMT_RGF, 0 },
		{ PIX_FMT_GRBG, 16 }, { PIX_FMT_GR16, 16 }, { PIX_FMT_GR32, 16 }, { PIX_FMT_GRF, 16 },
		{ PIX_FMT_GBRG, 1 }, { PIX_FMT_GB16, 1 }, { PIX_FMT_GB32, 1 }, { PIX_FMT_GBF, 1 },
		{ PIX_FMT_BGGR, 17 }, { PIX_FMT_BG16, 17 }, { PIX_FMT_BG32, 17 }, { PIX_FMT_BGF, 17 },
	};
	for (auto &c : cfa)
		EXPECT_EQ(bayer_cfa_offsets(c.code), c.offsets) << c.code;
	// The format constant is a four-character code whose bytes lie in memory as 'Y', '0', '1', '
	// '.
	EXPECT_EQ(memcmp(&PIX_FMT_Y01, "Y01 ", 4), 0);
	// The packed form holds the preset in the lowest byte, the balance in the next byte and the
	// Bayer pattern in the high 32 bits.
	stretch_config_t packed = stretch_config_from_u64(3 | 1 << 8 | (uint64_t)PIX_FMT_AUTO << 32);
	EXPECT_EQ(packed.stretch_level, 3);
	EXPECT_EQ(packed.balance, 1);
	EXPECT_EQ(packed.bayer_pattern, PIX_FMT_AUTO);
}

// create_preview copies the caller's samples into its own buffer. Copies made by construction or
// by assignment share that buffer through m_raw_buffer, keep the WCS, and get default stretch
// parameters.
TEST(PreviewImage, CopiesShareSamples) {
	uint16_t samples[] = { 1, 2, 3, 4, 5, 6 };
	preview_image *a = create_preview(3, 2, PIX_FMT_Y02, (const char *)samples, config(3));
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->m_pix_format, PIX_FMT_Y02);
	EXPECT_EQ(a->format(), QImage::Format_RGB32);
	EXPECT_NE(a->m_raw_data, (char *)samples);
	// Non-default values are set here so that the test can see which ones the copies carry over.
	a->m_wcs.scale = 0.001;
	a->m_stretch.channel[0].midtones = 0.2f;
	preview_image *b = new preview_image(*a);
	EXPECT_EQ(b->m_raw_data, a->m_raw_data);
	EXPECT_EQ(b->m_wcs.scale, 0.001);
	EXPECT_EQ(b->m_stretch.channel[0].midtones, 0.5f);   // copies get the default
	// The buffer now has two owners: a and b.
	EXPECT_EQ(a->m_raw_buffer.use_count(), 2);
	preview_image c;
	c = *b;
	EXPECT_EQ(c.m_stretch.channel[0].midtones, 0.5f);
	EXPECT_EQ(c.m_raw_data, a->m_raw_data);
	delete a;
	delete b;
	// After a and b are deleted, c is the only owner and the samples can still be read.
	EXPECT_EQ(((uint16_t *)c.m_raw_data)[5], 6);   // still owned by the last copy
	QImage *as_image = new preview_image(c);
	delete as_image;   // the virtual destructor releases the buffer
	// The copy deleted through its QImage pointer gave up its reference, so c again holds the only
	// one.
	EXPECT_EQ(c.m_raw_buffer.use_count(), 1);
}

// RG33 samples are stored as whole planes: red {1, 2}, then green {3, 4}, then blue {5, 6}. They
// are repacked into interleaved RGB3 pixels (1, 3, 5) and (2, 4, 6).
TEST(PreviewBuild, PlanarRepackAndUnsupported) {
	// Makes sure an application instance exists before any preview is built.
	application();
	uint8_t planar[] = { 1, 2, 3, 4, 5, 6 };
	std::unique_ptr<preview_image> p(create_preview(2, 1, PIX_FMT_RG33, (const char *)planar, config(0)));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_pix_format, PIX_FMT_RGB3);
	uint8_t expect[] = { 1, 3, 5, 2, 4, 6 };
	EXPECT_EQ(memcmp(p->m_raw_data, expect, 6), 0);
	// The test expects no preview for PIX_FMT_AUTO given as a sample format, or for a width of
	// zero or below.
	EXPECT_EQ(create_preview(2, 1, PIX_FMT_AUTO, (const char *)planar, config(0)), nullptr);
	EXPECT_EQ(create_preview(0, 1, PIX_FMT_Y01, (const char *)planar, config(0)), nullptr);
	EXPECT_EQ(create_preview(-3, 1, PIX_FMT_Y01, (const char *)planar, config(0)), nullptr);

	// a picture without raw samples is left alone
	preview_image jpeg(4, 4, QImage::Format_RGB32);
	// A preview built straight from QImage dimensions has no raw samples and m_pix_format 0, so
	// the stretch must leave its pixels untouched.
	jpeg.fill(Qt::blue);
	stretch_preview(&jpeg, config(3));
	EXPECT_EQ(jpeg.pixel(1, 1), QColor(Qt::blue).rgb());
	EXPECT_EQ(jpeg.m_pix_format, 0u);
}

// A mono preview points at the caller's data inside the block and takes one more reference to it.
// A Bayer preview is debayered into a new 16-bit RGB buffer and takes no reference, so the count
// stays at 2. With a null block, the preview uses the data without owning anything.
TEST(PreviewBuild, SharedBufferAndDebayer) {
	size_t bytes = 4 * 4 * 2 + 16;
	// The block is zeroed by calloc and released with free. The data starts 16 bytes in, so the
	// test can tell that the preview keeps the given pointer rather than the block's start.
	std::shared_ptr<char> block((char *)calloc(1, bytes), free);
	char *data = block.get() + 16;   // samples after a header
	std::unique_ptr<preview_image> mono(create_shared_buffer_preview(4, 4, PIX_FMT_Y02, block, data, config(2)));
	ASSERT_NE(mono, nullptr);
	EXPECT_EQ(mono->m_raw_data, data);
	EXPECT_EQ(block.use_count(), 2);
	std::unique_ptr<preview_image> colour(create_shared_buffer_preview(4, 4, PIX_FMT_GR16, block, data, config(2)));
	ASSERT_NE(colour, nullptr);
	EXPECT_EQ(colour->m_pix_format, PIX_FMT_RGB4);
	EXPECT_NE(colour->m_raw_data, data);
	EXPECT_EQ(block.use_count(), 2);
	std::unique_ptr<preview_image> keep(create_shared_buffer_preview(4, 4, PIX_FMT_Y02, nullptr, data, config(2)));
	ASSERT_NE(keep, nullptr);
	EXPECT_FALSE(keep->m_raw_buffer);
	EXPECT_EQ(keep->m_raw_data, data);
}

TEST(PreviewBuild, PresetNoneAndBalance) {
	// preset 0: 90 % of full scale and above is white, below it a straight line
	uint16_t samples[] = { 0, 58980, 58979, 65535 };   // white level 0.9 x 65534 = 58980
	std::unique_ptr<preview_image> p(create_preview(4, 1, PIX_FMT_Y02, (const char *)samples, config(0)));
	EXPECT_EQ(qRed(p->pixel(0, 0)), 0);
	// 58980 is at the white level and renders 255. The sample 58979 gives 255 × 58979 / 58980 =
	// 254.996, which truncates to 254.
	EXPECT_EQ(qRed(p->pixel(1, 0)), 255);
	EXPECT_EQ(qRed(p->pixel(2, 0)), 254);
	EXPECT_EQ(qRed(p->pixel(3, 0)), 255);

	// a colour image whose channels differ: balance 1 and 2 render alike, 0 differently
	std::vector<uint16_t> rgb;
	// Every pixel gets the same noise in all three channels, with red near 3000, green near 1000
	// and blue near 2000. An unbalanced rendering is therefore tinted.
	for (int i = 0; i < 400; i++) {
		int noise = (i * 37) % 50;
		rgb.push_back((uint16_t)(3000 + noise));
		rgb.push_back((uint16_t)(1000 + noise));
		rgb.push_back((uint16_t)(2000 + 2 * noise));
	}
	QImage pictures[3];
	for (int balance = 0; balance < 3; balance++) {
		std::unique_ptr<preview_image> c(create_preview(20, 20, PIX_FMT_RGB4, (const char *)rgb.data(), config(3, balance)));
		// Assigning to a QImage keeps only the picture, so it outlives the preview that the
		// unique_ptr deletes at the end of each iteration.
		pictures[balance] = *c;
	}
	EXPECT_EQ(pictures[1], pictures[2]);
	EXPECT_NE(pictures[0], pictures[1]);
}

// Large enough that the render waits and serves events at least once.
static preview_image *slow_preview(int scale) {
	// Across the scales the callers try (1, 4, 16, 64), the width grows from 1000 to 64000
	// samples.
	int w = 1000 * scale, h = 1000;
	std::vector<float> samples((size_t)w * h);
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = (float)(i % 4093) * 1000.0f;
	// create_preview copies the samples, so the local vector may be freed when this function
	// returns.
	return create_preview(w, h, PIX_FMT_F04, (const char *)samples.data(), config(0));
}

// A zero-delay timer fires only when events are served. If stretch_preview serves events while
// rendering, the slot deletes the preview in the middle of the call, and the test expects the call
// to survive that. The width grows fourfold until a render lasts long enough for an event to be
// served.
TEST(PreviewLifetime, DeletedByNestedSlotDuringRender) {
	application();
	bool deleted = false;
	for (int scale = 1; scale <= 64 && !deleted; scale *= 4) {
		preview_image *p = slow_preview(scale);
		ASSERT_NE(p, nullptr);
		bool rendering = true;
		// The slot captures by reference. Checking rendering makes a timer that is only served
		// after the call returns do nothing, so p is deleted exactly once.
		QTimer::singleShot(0, [&]() {
			if (rendering) {
				delete p;
				deleted = true;
			}
		});
		stretch_preview(p, config(3));
		rendering = false;
		// Drains the pending timer now, so it cannot fire in a later iteration with captures that
		// are gone.
		QCoreApplication::processEvents();
		if (!deleted)
			delete p;
	}
	EXPECT_TRUE(deleted) << "no event was served during the render";
}

// The slot drops the only outside reference while the render is running. The test expects the
// preview to stay alive inside the slot, meaning the call holds its own reference, and to be freed
// once the call returns.
TEST(PreviewLifetime, SharedOwnerKeepsPreviewForTheCall) {
	application();
	bool dropped = false, alive_in_slot = false;
	for (int scale = 1; scale <= 64 && !dropped; scale *= 4) {
		std::shared_ptr<preview_image> cache(slow_preview(scale));
		std::weak_ptr<preview_image> watch = cache;
		bool rendering = true;
		QTimer::singleShot(0, [&]() {
			if (!rendering)
				return;
			cache.reset();   // the window drops its entry
			alive_in_slot = !watch.expired();
			dropped = true;
		});
		stretch_preview(cache, config(2));
		rendering = false;
		// Either nothing was dropped, or the preview was freed as soon as the call released its
		// reference.
		EXPECT_TRUE(watch.expired() || !dropped);
		QCoreApplication::processEvents();
	}
	EXPECT_TRUE(dropped) << "no event was served during the render";
	EXPECT_TRUE(alive_in_slot);
}

// A build started from an event served during a planar repack re-enters the lock.
TEST(PreviewLifetime, NestedBuildDuringRepack) {
	application();
	std::vector<uint8_t> planar(3 * 8 * 8, 9);
	preview_image *nested = nullptr;
	// The slot builds a second preview while the outer build is serving events. Because nested
	// must be non-null afterwards, the test requires that the outer repack serves events and that
	// the nested build completes inside it.
	QTimer::singleShot(0, [&]() { nested = create_preview(8, 8, PIX_FMT_RG33, (const char *)planar.data(), config(1)); });
	std::unique_ptr<preview_image> outer(create_preview(8, 8, PIX_FMT_RG33, (const char *)planar.data(), config(1)));
	ASSERT_NE(outer, nullptr);
	ASSERT_NE(nested, nullptr);
	EXPECT_EQ(nested->m_pix_format, PIX_FMT_RGB3);
	// The nested preview is a raw pointer and is owned by the test.
	delete nested;
}

// A copy taken before a re-stretch (the viewer's) keeps its picture, however
// many renderings follow and recycle their blocks.
TEST(PreviewBuild, RestretchLeavesCopiesAlone) {
	std::vector<uint16_t> samples(64);
	for (int i = 0; i < 64; i++)
		samples[i] = (uint16_t)(i * 1000);
	std::unique_ptr<preview_image> p(create_preview(8, 8, PIX_FMT_Y02, (const char *)samples.data(), config(0)));
	// shown shares pixel data with the preview through QImage's implicit sharing, while before is
	// a deep copy to compare against.
	QImage shown = *p;
	QImage before = shown.copy();
	stretch_preview(p.get(), config(4));
	EXPECT_NE(static_cast<QImage &>(*p), before);
	for (int i = 0; i < 6; i++) {
		// Holds a reference to the current picture during the next re-stretch, as a viewer would.
		QImage previous = *p;
		stretch_preview(p.get(), config(i % 5));
		EXPECT_EQ(shown, before) << i;
		EXPECT_EQ(p->size(), QSize(8, 8));
	}
}

// Spare picture blocks are kept for the next stretch of a size that is still
// shown, and let go with the last picture of that size (a closed image leaves
// no picture's worth of memory behind).
TEST(PreviewBuild, SparePicturesGoWithTheLastPictureOfTheirSize) {
	// before counts spare bytes left by earlier tests. One 641 × 479 RGB32 picture is 641 × 479 ×
	// 4 = 1228156 bytes.
	const size_t before = stretch_spare_bytes(), picture = 641 * 479 * 4;
	std::vector<uint16_t> samples(641 * 479);
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = (uint16_t)(i * 37);
	std::unique_ptr<preview_image> p(create_preview(641, 479, PIX_FMT_Y02, (const char *)samples.data(), config(3)));
	ASSERT_TRUE(p);
	QImage shown = *p;     // the viewer's copy
	// Each re-stretch replaces the picture while shown still holds the first one, which leaves
	// blocks of that size spare.
	for (int preset : { 1, 4, 2 })
		stretch_preview(p.get(), config(preset));
	EXPECT_GE(stretch_spare_bytes() - before, picture) << "a spare while the image is shown";
	p.reset();
	EXPECT_GE(stretch_spare_bytes() - before, picture) << "the copy still shows one of that size";
	// Dropping the last picture of this size must free every spare of that size.
	shown = QImage();
	EXPECT_EQ(stretch_spare_bytes(), before);
}
