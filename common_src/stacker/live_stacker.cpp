// The live stacker: takes frames, aligns them to the first by their stars,
// accumulates them and hands out their mean as a float preview.
#include <chrono>
#include <cmath>
#include <memory>

#include "image_preview.h"
#include "indigo_base.h"
#include "live_stacker.h"
#include "stacker_parallel.h"

namespace {

// Channel count of an accepted format, 0 for any other.
int stack_channels(uint32_t pixel_format) {
	// A result of 0 makes addImage refuse the frame.
	switch (pixel_format) {
	case PIX_FMT_Y01:
	case PIX_FMT_Y02:
	case PIX_FMT_F04:
		return 1;
	case PIX_FMT_RGB3:
	case PIX_FMT_RGB4:
	case PIX_FMT_RGBF:
		return 3;
	default:
		return 0;
	}
}

AlignTransform shift_transform(double dx, double dy) {
	// Keeps the identity linear part from the AlignTransform defaults and sets only the shift
	// terms.
	AlignTransform t;
	t.t2 = dx;
	t.t5 = dy;
	return t;
}

}

LiveStacker::LiveStacker()
	: alignMode(3), interpolationMode(2), width(0), height(0), channels(0), pixelFormat(0), frameCount(0) {
}

void LiveStacker::reset() {
	accumulator.clear();
	referenceStars.clear();
	width = 0;
	height = 0;
	channels = 0;
	pixelFormat = 0;
	// A frame count of 0 makes the next addImage take its size, format and reference stars from
	// the frame it is given; the modes are left as set.
	frameCount = 0;
}

// Transform of a later frame by alignMode; false when the alignment failed.
static bool align_frame(const LiveStacker &stacker, const std::vector<StarCentroid> &stars, AlignTransform &t) {
	double dx = 0, dy = 0;
	// Mode 3 tries an affine fit and falls back to the translation estimate; the other modes
	// estimate only a shift.
	switch (stacker.alignMode) {
	case 3:
		if (stacker.estimateAffine(stars, t)) {
			indigo_debug("LiveStacker::addImage: rotation %.4f deg, scale (%.6f, %.6f), shift (%.2f, %.2f)\n", std::atan2(t.t3, t.t0) * 180.0 / M_PI, std::hypot(t.t0, t.t3), std::hypot(t.t1, t.t4), t.t2, t.t5);
			return true;
		}
		if (!stacker.estimateTranslation(dx, dy, stars))
			return false;
		t = shift_transform(dx, dy);
		indigo_error("LiveStacker::addImage: affine fit failed, translation-only shift (%.2f, %.2f)\n", dx, dy);
		return true;
	case 1:
		if (stacker.referenceStars.empty() || stars.empty() || !stacker.voteTranslation(dx, dy, stars))
			return false;
		break;
	case 2:
		if (!stacker.estimateTranslation(dx, dy, stars))
			return false;
		break;
	default:
		if (!stacker.nearestTranslation(dx, dy, stars))
			return false;
		break;
	}
	t = shift_transform(dx, dy);
	return true;
}

bool LiveStacker::addImage(preview_image *image, bool align) {
	if (image == nullptr || image->m_raw_data == nullptr || image->m_width <= 0 || image->m_height <= 0)
		return false;
	const int image_channels = stack_channels(image->m_pix_format);
	if (image_channels == 0)
		return false;
	const auto start = std::chrono::steady_clock::now();
	AlignTransform t;
	// The first frame becomes the reference and is added with the identity transform into a zeroed
	// W x H x C accumulator.
	if (frameCount == 0) {
		width = image->m_width;
		height = image->m_height;
		channels = image_channels;
		pixelFormat = image->m_pix_format;
		accumulator.assign((size_t)width * height * channels, 0.0);
		if (align)
			referenceStars = detectStars(image);
		else
			referenceStars.clear();
	} else {
		// The pixel format decides the sample type and channel count, so the format and size must
		// all match the reference.
		if (image->m_width != width || image->m_height != height || image->m_pix_format != pixelFormat)
			return false;
		if (align) {
			bool aligned = false;
			if (!referenceStars.empty())
				aligned = align_frame(*this, detectStars(image), t);
			if (!aligned) {
				t = AlignTransform();
				indigo_error("LiveStacker::addImage: alignment failed, stacking without shift\n");
			}
		}
	}
	accumulate(image, t);
	frameCount++;
	// The nanosecond count is divided down to whole milliseconds.
	const long long elapsed = (long long)(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() / 1000000);
	indigo_debug("LiveStacker::addImage: frame added in %lld ms using %d cores\n", elapsed, (int)get_number_of_cores());
	return true;
}

preview_image *LiveStacker::currentStack() const {
	if (frameCount == 0)
		return nullptr;
	const size_t n = (size_t)width * height * channels;
	// The owner frees the block with the array delete that matches its
	// allocation, in every preview copy that shares it.
	std::shared_ptr<float> samples(new float[n], std::default_delete<float[]>());
	// The aliasing constructor shares ownership with samples, so the char view keeps the float
	// block alive in every preview that holds it.
	std::shared_ptr<char> buffer(samples, reinterpret_cast<char *>(samples.get()));
	// Each sum is divided by the frame count; for example, a sum of 30 over 3 frames gives 10.0.
	const double scale = 1.0 / frameCount;
	float *out = samples.get();
	const double *sums = accumulator.data();
	parallel_ranges(n, (int)get_number_of_cores(), [=](int, uint64_t begin, uint64_t end) {
		for (uint64_t j = begin; j < end; j++)
			out[j] = (float)(sums[j] * scale);
	});
	// The result is always float, whatever the input frames' sample type.
	const uint32_t format = channels == 1 ? PIX_FMT_F04 : PIX_FMT_RGBF;
	return create_shared_buffer_preview((uint32_t)width, (uint32_t)height, format, buffer, buffer.get(), make_stretch_config(0, 0, 0));
}
