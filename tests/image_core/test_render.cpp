// Stretch rendering: worked values, levels, links, chunking, step and unsafe samples.
#include <gtest/gtest.h>
#include <math.h>
#include <QImage>
#include <vector>

#include "image_preview.h"
#include "stretch.h"

// Gives all channels the same shadows, highlights and midtones. Other StretchParams fields keep
// their defaults.
static StretchParams line_params(float shadows, float highlights, float midtones) {
	StretchParams p;
	for (auto &c : p.channel) {
		c.shadows = shadows;
		c.highlights = highlights;
		c.midtones = midtones;
	}
	return p;
}

// Grey level of each pixel of a one-row mono rendering.
template <typename T> static std::vector<int> render_row(const std::vector<T> &samples, uint32_t format, const StretchParams &params) {
	// The state is sized to a single row as long as the samples, and it is rendered with step 1.
	stretch_state state;
	stretch_state_init(&state, (int)samples.size(), 1, format);
	state.params = params;
	QImage picture((int)samples.size(), 1, QImage::Format_RGB32);
	apply_stretch(&state, samples.data(), &picture, 1);
	std::vector<int> grey;
	for (int x = 0; x < picture.width(); x++) {
		QRgb p = picture.pixel(x, 0);
		// RGB32 pixels are always opaque, and a mono rendering must give equal red, green and
		// blue.
		EXPECT_EQ(qAlpha(p), 255);
		EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x;
		grey.push_back(qRed(p));
	}
	return grey;
}

TEST(StretchRender, EightBitValues) {
	std::vector<uint8_t> samples = { 0, 127, 227, 228, 254, 255 };
	// The 8-bit white level is 254, so a value renders as 255 × v / 254, truncated. For example,
	// 227 gives 227.89, which truncates to 227. Both 254 and 255 give 255.
	std::vector<int> full = render_row(samples, PIX_FMT_Y01, line_params(0, 1, 0.5f));
	EXPECT_EQ(full, (std::vector<int> { 0, 127, 227, 228, 255, 255 }));
	// preset 0 line: white level 0.9 x 254 = 228.6 -> 228
	std::vector<int> preset0 = render_row(samples, PIX_FMT_Y01, line_params(0, 0.9f, 0.5f));
	EXPECT_EQ(preset0[3], 255);
	// 255 × 227 / 228.6 = 253.2, which truncates to 253.
	EXPECT_EQ(preset0[2], (int)(255.0f * 227 / 228.6f));
	EXPECT_LT(preset0[2], 255);
}

TEST(StretchRender, SixteenBitWhiteLevel) {
	float h = 0.7f;
	// 0.7 × 65534 = 45873.8, which truncates to 45873. The sample one below it renders as 255 ×
	// 45872 / 45873.8 = 254.99, which truncates to 254.
	uint16_t white = (uint16_t)((double)h * 65534);
	std::vector<uint16_t> samples = { white, (uint16_t)(white - 1), 0 };
	std::vector<int> grey = render_row(samples, PIX_FMT_Y02, line_params(0, h, 0.5f));
	EXPECT_EQ(grey[0], 255);
	EXPECT_EQ(grey[1], 254);
	EXPECT_EQ(grey[2], 0);
}

TEST(StretchRender, FloatLevelsAndUnsafeSamples) {
	// The float range is R. NaN and values at or below black render 0, values at or above white
	// render 255, and the midpoint with midtones 0.5 gives 127.5, which truncates to 127.
	double R = 4294967294.0;
	float s = 0.25f, h = 0.75f;
	float black = (float)(s * R), white = (float)(h * R);
	std::vector<float> samples = { NAN, black, white, black * 0.99f, INFINITY, -INFINITY, (black + white) / 2 };
	std::vector<int> grey = render_row(samples, PIX_FMT_F04, line_params(s, h, 0.5f));
	EXPECT_EQ(grey, (std::vector<int> { 0, 0, 255, 0, 255, 0, 127 }));
}

// An all-zero image under presets 1-4 gets midtones 0 and renders black
// without dividing zero by zero.
TEST(StretchRender, AllZeroImageUnderEveryPreset) {
	std::vector<uint16_t> zero(64, 0);
	std::vector<float> fzero(64, 0.0f);
	for (int preset = 1; preset <= 4; preset++) {
		stretch_state state;
		stretch_state_init(&state, 8, 8, PIX_FMT_Y02);
		// Each preset's target and clip are estimated from an all-zero 16-bit image. Both the
		// 16-bit and float renderings then use the same parameters.
		state.params = estimate_stretch_params(&state, zero.data(), stretch_presets[preset].target, stretch_presets[preset].clip);
		EXPECT_EQ(render_row(zero, PIX_FMT_Y02, state.params), std::vector<int>(64, 0)) << preset;
		EXPECT_EQ(render_row(fzero, PIX_FMT_F04, state.params), std::vector<int>(64, 0)) << preset;
	}
}

TEST(StretchRender, ColourChannelsAndLink) {
	StretchParams p;
	p.channel[0] = { 0, 0.5f, 0.5f, 0, 1 };
	p.channel[1] = { 0, 1.0f, 0.5f, 0, 1 };
	p.channel[2] = { 0, 0.2f, 0.5f, 0, 1 };
	std::vector<uint8_t> grey = { 60, 60, 60 };
	stretch_state state;
	stretch_state_init(&state, 1, 1, PIX_FMT_RGB3);
	state.params = p;
	QImage picture(1, 1, QImage::Format_RGB32);
	// Unlinked, every channel uses its own parameters, so grey 60 renders differently in red and
	// green.
	apply_stretch(&state, grey.data(), &picture, 1);
	QRgb own = picture.pixel(0, 0);
	EXPECT_NE(qRed(own), qGreen(own));
	EXPECT_EQ(qBlue(own), 255);   // 60 is above 0.2 x 254
	state.params.link = 1;
	// With link set, all three channels render 60, which is what channel 1's own parameters give
	// (255 × 60 / 254 = 60.2, truncated to 60).
	apply_stretch(&state, grey.data(), &picture, 1);
	QRgb linked = picture.pixel(0, 0);
	EXPECT_EQ(qRed(linked), 60);
	EXPECT_EQ(qGreen(linked), 60);
	EXPECT_EQ(qBlue(linked), 60);
	// a mono image with a link still uses channel 0
	std::vector<uint8_t> mono = { 60 };
	StretchParams ml = p;
	ml.link = 1;
	// Channel 0's white level is 0.5 × 254 = 127, so 60 gives 255 × 60 / 127 = 120.47, which
	// truncates to 120.
	EXPECT_EQ(render_row(mono, PIX_FMT_Y01, ml)[0], (int)(255.0f * 60 / 127.0f));
}

TEST(StretchRender, StepAndChunks) {
	// step 2 from a 5 x 5 image renders input rows and columns 0, 2 and 4
	std::vector<uint8_t> samples(25);
	for (int i = 0; i < 25; i++)
		samples[i] = (uint8_t)(i * 10);
	stretch_state state;
	stretch_state_init(&state, 5, 5, PIX_FMT_Y01);
	state.params = line_params(0, 1, 0.5f);
	QImage picture(3, 3, QImage::Format_RGB32);
	// With step 2, the 3 × 3 picture takes input pixel (2x, 2y) for output pixel (x, y).
	apply_stretch(&state, samples.data(), &picture, 2);
	ASSERT_EQ(picture.size(), QSize(3, 3));
	for (int y = 0; y < 3; y++)
		for (int x = 0; x < 3; x++) {
			int v = samples[(2 * y) * 5 + 2 * x];
			EXPECT_EQ(qRed(picture.pixel(x, y)), (int)(255.0f * v / 254)) << x << "," << y;
		}
	// fewer rows than processors, and a tall image over many chunks: every row rendered
	for (int rows : { 1, 3, 1001 }) {
		std::vector<uint16_t> tall((size_t)rows * 7);
		for (size_t i = 0; i < tall.size(); i++)
			tall[i] = (uint16_t)(i * 31 % 65535);
		stretch_state t;
		stretch_state_init(&t, 7, rows, PIX_FMT_Y02);
		t.params = line_params(0, 1, 0.5f);
		QImage out(7, rows, QImage::Format_RGB32);
		// The red fill makes any row left unrendered fail the check that green equals red.
		out.fill(Qt::red);
		apply_stretch(&t, tall.data(), &out, 1);
		for (int y = 0; y < rows; y++)
			for (int x = 0; x < 7; x++) {
				uint16_t v = tall[(size_t)y * 7 + x];
				// The 16-bit white level is 65534, and the test allows one step of rounding
				// difference.
				int expect = v >= 65534 ? 255 : (int)(255.0f * v / 65534.0f);
				QRgb p = out.pixel(x, y);
				ASSERT_EQ(qGreen(p), qRed(p)) << rows << " rows, pixel " << x << "," << y;
				ASSERT_NEAR(qRed(p), expect, 1) << rows << " rows, pixel " << x << "," << y;
			}
	}
}

// The float value the renderer computes must match the transfer function.
TEST(StretchRender, MatchesTransferFunction) {
	float s = 0.1f, h = 0.8f, m = 0.2f;
	std::vector<uint16_t> samples;
	for (int v = 0; v < 65536; v += 97)
		samples.push_back((uint16_t)v);
	std::vector<int> grey = render_row(samples, PIX_FMT_Y02, line_params(s, h, m));
	double R = 65534;
	for (size_t i = 0; i < samples.size(); i++) {
		// X is the sample's position between the black level (int)(s × R) and the white level, on
		// the same integer thresholds that the expected value uses.
		double X = (samples[i] - (int)(s * R)) / ((h - s) * R);
		int expect = samples[i] < (int)(s * R) ? 0 : samples[i] >= (int)(h * R) ? 255 : (int)(255 * stretch_mtf(m, (float)X));
		EXPECT_NEAR(grey[i], expect, 1) << samples[i];
	}
}
