// Stretch rendering: raw samples through the stretch parameters into 8-bit
// RGB32 pixels, split into row chunks on async workers.
#include "stretch.h"

#include <math.h>
#include <stdlib.h>
#include <deque>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include <QCoreApplication>
#include <QImage>

#include "debayer.h"
#include "image_preview.h"
#include "indigo_base.h"
#include "utils.h"
#include "work_pool.h"

// Per-channel constants of the transfer, computed once per call.
template <typename T> struct ChannelConstants {
	using level_t = typename std::conditional<std::is_floating_point<T>::value, float, T>::type;
	level_t black, white;
	float A, B, m;

	// From shadows s, highlights h, midtones m over render range R; values
	// outside 0..1 (or NaN) are taken as the nearest valid or default value.
	void init(const StretchChannel &p, double R) {
		float s = sane(p.shadows, 0.0f), h = sane(p.highlights, 1.0f);
		m = sane(p.midtones, 0.5f);
		black = (level_t)((double)s * R);
		white = (level_t)((double)h * R);
		float inv = h == s ? 1.0f : 1.0f / (h - s);
		A = (float)((double)((m - 1) * inv * 255.0f) / R);
		B = (float)((double)((2 * m - 1) * inv) / R);
	}
	static float sane(float v, float fallback) {
		if (v != v)
			return fallback;
		return v < 0 ? 0 : v > 1 ? 1 : v;
	}
	// Output 0..255 of one sample.
	inline uint32_t value(T v) const {
		if (v < black)
			return 0;
		if (v >= white)
			return 255;
		float d = (float)(level_t)(v - black);   // NaN floats land here
		float den = d * B - m;
		float out = den != 0 ? A * d / den : 0.0f;
		if (!(out > 0))
			return 0;
		return out < 255 ? (uint32_t)out : 255;
	}
};

// Output pixels of every value of an 8- or 16-bit channel, shifted into place.
template <typename T> static std::vector<uint32_t> make_lut(const ChannelConstants<T> &c, int shift) {
	std::vector<uint32_t> lut((size_t)1 << (8 * sizeof(T)));
	for (size_t v = 0; v < lut.size(); v++)
		lut[v] = c.value((T)v) << shift;
	return lut;
}

// 8- and 16-bit samples are rendered through a table of every value.
template <typename T> constexpr bool uses_lut = !std::is_floating_point<T>::value && sizeof(T) <= 2;

// Shared by the chunk workers: where to read and write.
template <typename T> struct RenderJob {
	const T *samples;
	int width, step, channels;
	uint8_t *bits;
	qsizetype bytes_per_line;
	int out_width;
	ChannelConstants<T> c[3];
	const uint32_t *lut[3];   // null for 32-bit and float samples

	void rows(int first, int last) const {
		for (int y = first; y < last; y++) {
			const T *in = samples + (size_t)y * step * width * channels;
			uint32_t *out = (uint32_t *)(bits + (size_t)y * bytes_per_line);
			if (channels == 1)
				mono_row(in, out);
			else
				colour_row(in, out);
		}
	}
	void mono_row(const T *in, uint32_t *out) const {
		if constexpr (uses_lut<T>) {
			const uint32_t *l = lut[0];
			for (int x = 0; x < out_width; x++)
				out[x] = l[in[(size_t)x * step]];
		} else {
			for (int x = 0; x < out_width; x++)
				out[x] = 0xFF000000u | c[0].value(in[(size_t)x * step]) * 0x010101u;
		}
	}
	void colour_row(const T *in, uint32_t *out) const {
		size_t stride = (size_t)step * 3;
		if constexpr (uses_lut<T>) {
			const uint32_t *r = lut[0], *g = lut[1], *b = lut[2];
			for (int x = 0; x < out_width; x++) {
				const T *p = in + x * stride;
				out[x] = 0xFF000000u | r[p[0]] | g[p[1]] | b[p[2]];
			}
		} else {
			for (int x = 0; x < out_width; x++) {
				const T *p = in + x * stride;
				out[x] = 0xFF000000u | c[0].value(p[0]) << 16 | c[1].value(p[1]) << 8 | c[2].value(p[2]);
			}
		}
	}
};

// Pictures are rendered into recycled blocks: a fresh block for every stretch
// costs more in page faults than the rendering itself. A block comes back when
// the last picture that uses it is gone; at most two spare blocks are kept, and
// only of a size that a picture still has: once the last picture of a size is
// gone (the image was closed), its spares are freed.
namespace {
struct PictureBlock {
	size_t bytes;
	alignas(64) unsigned char data[1];
};
std::mutex pool_mutex;
struct BlockPool {
	std::deque<PictureBlock *> spares;
	std::map<size_t, int> in_use;     // blocks held by pictures, by size
};
BlockPool &pool() {
	static BlockPool *blocks = new BlockPool;
	return *blocks;
}
const size_t POOL_SPARES = 2;

PictureBlock *take_block(size_t bytes) {
	{
		std::lock_guard<std::mutex> lock(pool_mutex);
		std::deque<PictureBlock *> &spares = pool().spares;
		for (auto i = spares.begin(); i != spares.end(); ++i)
			if ((*i)->bytes == bytes) {
				PictureBlock *block = *i;
				spares.erase(i);
				pool().in_use[bytes]++;
				return block;
			}
	}
	PictureBlock *block = (PictureBlock *)aligned_alloc(64, (offsetof(PictureBlock, data) + bytes + 63) / 64 * 64);
	if (block != nullptr) {
		block->bytes = bytes;
		std::lock_guard<std::mutex> lock(pool_mutex);
		pool().in_use[bytes]++;
	}
	return block;
}

void give_back(void *info) {
	PictureBlock *block = (PictureBlock *)info;
	std::vector<PictureBlock *> unused;
	{
		std::lock_guard<std::mutex> lock(pool_mutex);
		BlockPool &p = pool();
		auto used = p.in_use.find(block->bytes);
		if (used != p.in_use.end() && --used->second > 0) {
			p.spares.push_front(block);
			if (p.spares.size() > POOL_SPARES) {
				unused.push_back(p.spares.back());
				p.spares.pop_back();
			}
		} else {
			if (used != p.in_use.end())
				p.in_use.erase(used);
			unused.push_back(block);
			for (auto i = p.spares.begin(); i != p.spares.end();)
				if ((*i)->bytes == block->bytes) {
					unused.push_back(*i);
					i = p.spares.erase(i);
				} else {
					++i;
				}
		}
	}
	for (PictureBlock *b : unused)
		free(b);
}
}

size_t stretch_spare_bytes() {
	std::lock_guard<std::mutex> lock(pool_mutex);
	size_t bytes = 0;
	for (PictureBlock *block : pool().spares)
		bytes += block->bytes;
	return bytes;
}

namespace {
// A width x height RGB32 picture over a recycled block; null when out of memory.
QImage new_picture(int width, int height) {
	qsizetype bytes_per_line = (qsizetype)width * 4;
	PictureBlock *block = take_block((size_t)bytes_per_line * height);
	if (block == nullptr)
		return QImage();
	QImage picture(block->data, width, height, bytes_per_line, QImage::Format_RGB32, give_back, block);
	if (picture.isNull())
		give_back(block);
	return picture;
}
}

// Puts the finished rendering into the caller's picture: replaced when it is
// null or of the same size, else copied row by row within its bounds.
static void deliver(QImage *picture, const QImage &out) {
	if (picture->isNull() || picture->size() == out.size() || picture->depth() != 32) {
		*picture = out;
		return;
	}
	int rows = qMin(picture->height(), out.height());
	size_t bytes = (size_t)qMin(picture->width(), out.width()) * 4;
	for (int y = 0; y < rows; y++)
		memcpy(picture->scanLine(y), out.constScanLine(y), bytes);
}

// Runs job over outH rows in chunks on the worker pool, serving the calling
// thread's events every 10 ms while it waits.
template <typename T> static void run_chunks(const RenderJob<T> &job, int out_height) {
	int chunks = (int)get_number_of_cores();
	if (chunks > out_height)
		chunks = out_height;
	run_parts((uint64_t)out_height, chunks, [&job](int, uint64_t first, uint64_t last) { job.rows((int)first, (int)last); },
	          []() { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

template <typename T> static void render(const T *samples, QImage *picture, const StretchParams &params, double full_scale, int height, int width, int step, int channels) {
	if (samples == nullptr || width <= 0 || height <= 0)
		return;
	if (step < 1)
		step = 1;
	int out_width = (width + step - 1) / step, out_height = (height + step - 1) / step;
	QImage out = new_picture(out_width, out_height);
	if (out.isNull()) {
		indigo_error("%s(): Cannot allocate a %d x %d picture", "apply_stretch", out_width, out_height);
		return;
	}
	double R = full_scale > 1 ? full_scale - 1 : full_scale;
	RenderJob<T> job;
	job.samples = samples;
	job.width = width;
	job.step = step;
	job.channels = channels;
	job.bits = out.bits();
	job.bytes_per_line = out.bytesPerLine();
	job.out_width = out_width;
	std::vector<uint32_t> luts[3];
	for (int k = 0; k < channels; k++) {
		int source = channels == 3 && params.link >= 0 && params.link < 3 ? params.link : k;
		job.c[k].init(params.channel[source], R);
		job.lut[k] = nullptr;
		if constexpr (uses_lut<T>) {
			luts[k] = make_lut(job.c[k], channels == 1 ? 0 : 16 - 8 * k);
			if (channels == 1)
				for (auto &v : luts[k])
					v = 0xFF000000u | v * 0x010101u;
			job.lut[k] = luts[k].data();
		}
	}
	run_chunks(job, out_height);
	deliver(picture, out);
}

template <typename T> void stretchOneChannel(const T *samples, QImage *picture, const StretchParams &params, double full_scale, int height, int width, int step) {
	render(samples, picture, params, full_scale, height, width, step, 1);
}

template <typename T> void stretchThreeChannels(const T *samples, QImage *picture, const StretchParams &params, double full_scale, int height, int width, int step) {
	render(samples, picture, params, full_scale, height, width, step, 3);
}

void apply_stretch(const stretch_state *state, const void *samples, QImage *picture, int step) {
	const StretchParams &p = state->params;
	double F = state->full_scale;
	int w = state->width, h = state->height;
	switch (state->pixel_format) {
		case PIX_FMT_F04: stretchOneChannel((const float *)samples, picture, p, F, h, w, step); break;
		case PIX_FMT_Y01: stretchOneChannel((const uint8_t *)samples, picture, p, F, h, w, step); break;
		case PIX_FMT_Y02: stretchOneChannel((const uint16_t *)samples, picture, p, F, h, w, step); break;
		case PIX_FMT_Y04: stretchOneChannel((const uint32_t *)samples, picture, p, F, h, w, step); break;
		case PIX_FMT_RGBF: stretchThreeChannels((const float *)samples, picture, p, F, h, w, step); break;
		case PIX_FMT_RGB3: stretchThreeChannels((const uint8_t *)samples, picture, p, F, h, w, step); break;
		case PIX_FMT_RGB4: stretchThreeChannels((const uint16_t *)samples, picture, p, F, h, w, step); break;
		case PIX_FMT_RGB8: stretchThreeChannels((const uint32_t *)samples, picture, p, F, h, w, step); break;
		default: break;
	}
}

#define INSTANTIATE(T) \
	template void stretchOneChannel<T>(const T *, QImage *, const StretchParams &, double, int, int, int); \
	template void stretchThreeChannels<T>(const T *, QImage *, const StretchParams &, double, int, int, int);
INSTANTIATE(uint8_t)
INSTANTIATE(uint16_t)
INSTANTIATE(uint32_t)
INSTANTIATE(float)
