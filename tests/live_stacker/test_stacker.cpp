// The stacker as its owners use it: accepted and refused frames, the stack as a
// preview, alignment of frame sequences, noise, and the state after reset.
#include <gtest/gtest.h>

#include <cmath>

#include "indigo_base.h"
#include "stacker_fixtures.h"

static const char *const alignment_failed = "LiveStacker::addImage: alignment failed, stacking without shift\n";

static void expect_empty(const LiveStacker &s) {
	EXPECT_EQ(s.frameCount, 0);
	EXPECT_TRUE(s.accumulator.empty());
	EXPECT_TRUE(s.referenceStars.empty());
	EXPECT_EQ(s.width, 0);
	EXPECT_EQ(s.height, 0);
	EXPECT_EQ(s.channels, 0);
	EXPECT_EQ(s.pixelFormat, 0u);
	EXPECT_EQ(s.alignMode, 3);
	EXPECT_EQ(s.interpolationMode, 2);
	EXPECT_EQ(s.currentStack(), nullptr);
}

TEST(LiveStacker, NewAndResetAreEmpty) {
	LiveStacker stacker;
	expect_empty(stacker);
	stacker.reset();
	expect_empty(stacker);
	auto frame = constant_frame(20, 10, PIX_FMT_Y02, 300);
	ASSERT_TRUE(stacker.addImage(frame.get(), true));
	stacker.reset();
	expect_empty(stacker);
	// Any geometry is accepted after a reset.
	auto other = constant_frame(10, 20, PIX_FMT_RGB3, 3);
	EXPECT_TRUE(stacker.addImage(other.get(), false));
	EXPECT_EQ(stacker.channels, 3);
}

TEST(LiveStacker, RefusesFramesItCannotStack) {
	LiveStacker stacker;
	EXPECT_FALSE(stacker.addImage(nullptr, true));
	preview_image no_samples;
	EXPECT_FALSE(stacker.addImage(&no_samples, true));
	for (uint32_t format : { PIX_FMT_Y04, PIX_FMT_RGB8, PIX_FMT_RGGB, PIX_FMT_RG16, PIX_FMT_RG33, PIX_FMT_RG3F }) {
		auto frame = constant_frame(16, 16, format == PIX_FMT_RGB8 ? PIX_FMT_RGB8 : PIX_FMT_Y04, 5);
		frame->m_pix_format = format;
		EXPECT_FALSE(stacker.addImage(frame.get(), false)) << std::hex << format;
		expect_empty(stacker);
	}
	auto zero = constant_frame(16, 16, PIX_FMT_Y02, 5);
	zero->m_width = 0;
	EXPECT_FALSE(stacker.addImage(zero.get(), false));
	zero->m_width = -16;
	EXPECT_FALSE(stacker.addImage(zero.get(), false));
	expect_empty(stacker);

	// Later frames of another size or format are refused without a word.
	auto first = constant_frame(100, 80, PIX_FMT_Y02, 10);
	ASSERT_TRUE(stacker.addImage(first.get(), false));
	auto turned = constant_frame(80, 100, PIX_FMT_Y02, 10);
	auto floats = constant_frame(100, 80, PIX_FMT_F04, 10);
	testing::internal::CaptureStderr();
	EXPECT_FALSE(stacker.addImage(turned.get(), true));
	EXPECT_FALSE(stacker.addImage(floats.get(), true));
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	EXPECT_EQ(stacker.frameCount, 1);
}

TEST(LiveStacker, StackIsTheMeanAsFloats) {
	struct {
		uint32_t format, stacked;
		int channels;
	} cases[] = { { PIX_FMT_Y02, PIX_FMT_F04, 1 }, { PIX_FMT_Y01, PIX_FMT_F04, 1 }, { PIX_FMT_RGB4, PIX_FMT_RGBF, 3 }, { PIX_FMT_RGBF, PIX_FMT_RGBF, 3 } };
	for (auto &c : cases) {
		LiveStacker stacker;
		const double level = c.format == PIX_FMT_Y01 ? 200 : 300;
		auto frame = constant_frame(30, 20, c.format, level);
		for (int i = 0; i < 3; i++)
			ASSERT_TRUE(stacker.addImage(frame.get(), false));
		EXPECT_EQ(stacker.frameCount, 3);
		std::unique_ptr<preview_image> stack(stacker.currentStack());
		ASSERT_NE(stack, nullptr);
		EXPECT_EQ(stack->m_pix_format, c.stacked);
		EXPECT_EQ(stack->m_width, 30);
		EXPECT_EQ(stack->m_height, 20);
		const float *samples = stack_samples(stack.get());
		for (int i = 0; i < 30 * 20 * c.channels; i++)
			ASSERT_EQ(samples[i], (float)level) << std::hex << c.format << std::dec << " sample " << i;
		EXPECT_EQ(stacker.frameCount, 3);   // asking for the stack changes nothing
	}
}

// The stack's block is freed by the array delete that matches it, in whichever
// copy of the preview it goes last, after the stacker itself is gone.
TEST(LiveStacker, StackBufferOutlivesStackerWithMatchingDeleter) {
	std::unique_ptr<preview_image> copy;
	{
		LiveStacker stacker;
		auto frame = constant_frame(16, 12, PIX_FMT_RGB4, 1200);
		ASSERT_TRUE(stacker.addImage(frame.get(), false));
		std::unique_ptr<preview_image> stack(stacker.currentStack());
		ASSERT_NE(stack, nullptr);
		EXPECT_NE(std::get_deleter<std::default_delete<float[]>>(stack->m_raw_buffer), nullptr);
		EXPECT_EQ(stack->m_raw_data, stack->m_raw_buffer.get());
		copy.reset(new preview_image(*stack));
		stacker.reset();
	}
	const float *samples = stack_samples(copy.get());
	for (int i = 0; i < 16 * 12 * 3; i++)
		ASSERT_EQ(samples[i], 1200.0f);
	std::shared_ptr<char> last = copy->m_raw_buffer;
	copy.reset();
	EXPECT_EQ(last.use_count(), 1);
	last.reset();   // the block goes here, under ASan's eye
}

TEST(LiveStacker, AlignmentFailuresStillStackAndCount) {
	const int w = 200, h = 150;
	const auto stars = random_field(w, h, 12, 30, 10, 4);
	auto starry = make_frame(w, h, PIX_FMT_Y02, render_field(w, h, stars, 1000, 1.8, 0, 0));
	auto blank = constant_frame(w, h, PIX_FMT_Y02, 1000);

	// First frame without alignment: no reference stars, later aligned frames
	// log the failure and are stacked unshifted.
	LiveStacker stacker;
	ASSERT_TRUE(stacker.addImage(starry.get(), false));
	EXPECT_TRUE(stacker.referenceStars.empty());
	testing::internal::CaptureStderr();
	EXPECT_TRUE(stacker.addImage(starry.get(), true));
	EXPECT_NE(testing::internal::GetCapturedStderr().find(alignment_failed), std::string::npos);
	EXPECT_EQ(stacker.frameCount, 2);

	// A frame without stars against a starry reference: the alignment fails.
	stacker.reset();
	ASSERT_TRUE(stacker.addImage(starry.get(), true));
	EXPECT_EQ(stacker.referenceStars.size(), stars.size());
	testing::internal::CaptureStderr();
	EXPECT_TRUE(stacker.addImage(blank.get(), true));
	EXPECT_NE(testing::internal::GetCapturedStderr().find(alignment_failed), std::string::npos);
	EXPECT_EQ(stacker.frameCount, 2);
	for (int mode : { 1, 2, 0 }) {
		stacker.alignMode = mode;
		testing::internal::CaptureStderr();
		EXPECT_TRUE(stacker.addImage(blank.get(), true));
		EXPECT_NE(testing::internal::GetCapturedStderr().find(alignment_failed), std::string::npos) << mode;
	}
	EXPECT_EQ(stacker.frameCount, 5);
}

// Four stars: too few for the affine fit, the rotation estimate aligns the
// frame without an error line.
TEST(LiveStacker, FewStarsAlignByTheRotationEstimate) {
	const int w = 240, h = 180;
	const std::vector<test_star> stars = { { 40, 40, 1e5 }, { 200, 50, 1.2e5 }, { 120, 140, 1.4e5 }, { 60, 120, 1.1e5 } };
	auto reference = make_frame(w, h, PIX_FMT_F04, render_field(w, h, stars, 500, 1.8, 0, 0));
	auto moved = make_frame(w, h, PIX_FMT_F04, render_field(w, h, moved_stars(stars, make_transform(1, 0, 6, 0, 1, -4), w, h), 500, 1.8, 0, 0));
	LiveStacker stacker;
	ASSERT_TRUE(stacker.addImage(reference.get(), true));
	ASSERT_EQ(stacker.referenceStars.size(), 4u);
	AlignTransform t;
	EXPECT_TRUE(stacker.estimateAffine(stacker.detectStars(moved.get()), t));
	EXPECT_NEAR(t.t2, 6, 0.1);
	EXPECT_NEAR(t.t5, -4, 0.1);
	testing::internal::CaptureStderr();
	EXPECT_TRUE(stacker.addImage(moved.get(), true));
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The stack of a reference and frames moved by known transforms matches the
// reference inside the frame, for every alignment mode that can follow them.
TEST(LiveStacker, AlignedSequenceStacksOntoTheReference) {
	const int w = 480, h = 360;
	const auto stars = random_field(w, h, 20, 90, 12, 8);
	const std::vector<double> reference_values = render_field(w, h, stars, 1000, 2.0, 0, 0);
	struct {
		int mode;
		AlignTransform t;
	} cases[] = {
		{ 3, rotation_shift(0.8, 5.5, -3.25) },
		{ 3, rotation_shift(180, 2, 1) },
		{ 2, make_transform(1, 0, -6.5, 0, 1, 4.25) },
		{ 1, make_transform(1, 0, 8, 0, 1, -8) },
		{ 0, make_transform(1, 0, 3.75, 0, 1, 9.5) },
	};
	for (auto &c : cases) {
		LiveStacker stacker;
		stacker.alignMode = c.mode;
		auto reference = make_frame(w, h, PIX_FMT_F04, reference_values);
		ASSERT_TRUE(stacker.addImage(reference.get(), true));
		auto frame = make_frame(w, h, PIX_FMT_F04, render_field(w, h, moved_stars(stars, c.t, w, h), 1000, 2.0, 0, 0));
		testing::internal::CaptureStderr();
		ASSERT_TRUE(stacker.addImage(frame.get(), true));
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "mode " << c.mode;
		std::unique_ptr<preview_image> stack(stacker.currentStack());
		const float *samples = stack_samples(stack.get());
		double worst = 0;
		for (int y = 20; y < h - 20; y++)
			for (int x = 20; x < w - 20; x++)
				worst = std::max(worst, std::fabs(samples[y * w + x] - reference_values[(size_t)y * w + x]));
		// Star peaks reach about 4000 above the background; a misalignment of
		// a tenth of a pixel would leave residuals of hundreds.
		EXPECT_LT(worst, 60) << "mode " << c.mode << " rotation " << std::atan2(c.t.t3, c.t.t0) * 180 / M_PI;
	}
}

// Identical frames stack to the frame itself, aligned or not, under every kernel.
TEST(LiveStacker, IdenticalFramesStackToTheFrame) {
	const int w = 160, h = 120;
	const auto values = render_field(w, h, random_field(w, h, 15, 20, 8, 6), 800, 1.8, 4, 3);
	auto frame = make_frame(w, h, PIX_FMT_F04, values);
	for (int mode : { 0, 1, 2 })
		for (bool align : { false, true }) {
			LiveStacker stacker;
			stacker.interpolationMode = mode;
			for (int i = 0; i < 4; i++)
				ASSERT_TRUE(stacker.addImage(frame.get(), align));
			std::unique_ptr<preview_image> stack(stacker.currentStack());
			const float *samples = stack_samples(stack.get());
			for (size_t i = 0; i < values.size(); i++)
				ASSERT_NEAR(samples[i], (float)values[i], 0.01) << "mode " << mode << " align " << align << " sample " << i;
		}
}

TEST(LiveStacker, NoiseFallsBySquareRootOfFrameCount) {
	const int w = 128, h = 128, frames = 16;
	const double sigma = 20;
	for (int mode : { 0, 1, 2 }) {
		LiveStacker stacker;
		stacker.interpolationMode = mode;
		for (int i = 0; i < frames; i++) {
			auto frame = make_frame(w, h, PIX_FMT_Y02, render_field(w, h, {}, 1000, 1, sigma, 100 + i));
			ASSERT_TRUE(stacker.addImage(frame.get(), false));
		}
		std::unique_ptr<preview_image> stack(stacker.currentStack());
		const float *samples = stack_samples(stack.get());
		double sum = 0, sum2 = 0;
		for (int i = 0; i < w * h; i++) {
			sum += samples[i];
			sum2 += (double)samples[i] * samples[i];
		}
		const double mean = sum / (w * h);
		const double deviation = std::sqrt(sum2 / (w * h) - mean * mean);
		EXPECT_NEAR(mean, 1000, 0.5) << mode;
		EXPECT_NEAR(deviation, sigma / std::sqrt((double)frames), 0.06 * sigma / std::sqrt((double)frames)) << mode;
	}
}

// A NaN in one frame does not stay in the stack: later frames leave every
// sample finite.
TEST(LiveStacker, NonFiniteSamplesDoNotSpoilTheStack) {
	const int w = 160, h = 120;
	const auto stars = random_field(w, h, 15, 20, 8, 6);
	auto values = render_field(w, h, stars, 800, 1.8, 0, 0);
	auto clean = make_frame(w, h, PIX_FMT_F04, values);
	values[60 * w + 70] = NAN;
	values[10 * w + 10] = INFINITY;
	auto spoiled = make_frame(w, h, PIX_FMT_F04, values);
	LiveStacker stacker;
	ASSERT_TRUE(stacker.addImage(spoiled.get(), true));
	EXPECT_EQ(stacker.referenceStars.size(), stars.size());
	ASSERT_TRUE(stacker.addImage(clean.get(), true));
	ASSERT_TRUE(stacker.addImage(spoiled.get(), true));
	std::unique_ptr<preview_image> stack(stacker.currentStack());
	const float *samples = stack_samples(stack.get());
	for (int i = 0; i < w * h; i++)
		ASSERT_TRUE(std::isfinite(samples[i])) << i;
}
