// Image library core: stretch, debayer and statistics of full-size frames,
// each beside the memcpy floor of the bytes it reads.
#include <memory>
#include <random>
#include <vector>

#include "zel_bench.h"
#include "debayer.h"
#include "image_preview.h"
#include "image_stats.h"

// Two frame sizes: 6000 x 4000 is 24,000,000 pixels and 6240 x 4160 is 25,958,400. The stretch and
// debayer runs use the first, and the statistics runs use the second.
static const int W24 = 6000, H24 = 4000;   // 24 MP
static const int W26 = 6240, H26 = 4160;   // 26 MP

// Sky-like 16-bit samples: a background with noise and a few bright pixels.
static std::vector<uint16_t> sky(size_t n) {
	std::vector<uint16_t> v(n);
	// The fixed seed gives every run and every benchmark the same samples, so timings compare like
	// with like.
	std::mt19937 rng(7);
	// The background is normal noise around 1000 with a spread of 30, cast to uint16_t below.
	std::normal_distribution<float> noise(1000, 30);
	// Every 997th index becomes a bright value of 40000 + i % 20000, so it lies in 40000..59999.
	// For example, i = 1994 gives 41994.
	for (size_t i = 0; i < n; i++)
		v[i] = (uint16_t)(i % 997 == 0 ? 40000 + i % 20000 : noise(rng));
	return v;
}

static std::shared_ptr<preview_image> preview_of(uint32_t format, int w, int h, int channels) {
	std::vector<uint16_t> samples = sky((size_t)w * h * channels);
	// The shared_ptr takes ownership of the preview that create_preview returns; all three stretch
	// parameters start at zero.
	return std::shared_ptr<preview_image>(create_preview(w, h, format, (const char *)samples.data(), make_stretch_config(0, 0, 0)));
}

static void BM_stretch_mono16(benchmark::State &state) {
	// The static builds the 24 MP preview on the first call, before the timed loop. All five range
	// values then reuse it, so only stretch_preview is timed.
	static std::shared_ptr<preview_image> p = preview_of(PIX_FMT_Y02, W24, H24, 1);
	// DenseRange(0, 4) feeds 0..4 into the first argument of make_stretch_config, one run per
	// value.
	stretch_config_t config = make_stretch_config((uint8_t)state.range(0), 0, 0);
	for (auto _ : state)
		stretch_preview(p, config);
	// Counts 2 bytes per mono sample: 6000 * 4000 * 2 = 48,000,000 bytes per iteration, the same
	// count the floor below copies.
	state.SetBytesProcessed((int64_t)state.iterations() * W24 * H24 * 2);
}
BENCHMARK(BM_stretch_mono16)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(stretch_mono16, (size_t)W24 * H24 * 2)->Unit(benchmark::kMillisecond);

// A Bayer frame once debayered: 16-bit RGB.
static void BM_stretch_bayer16(benchmark::State &state) {
	// The mosaic holds one 16-bit sample per pixel. Only the format and the second config argument
	// differ from the mono run.
	static std::shared_ptr<preview_image> p = preview_of(PIX_FMT_RG16, W24, H24, 1);
	stretch_config_t config = make_stretch_config((uint8_t)state.range(0), 1, 0);
	for (auto _ : state)
		stretch_preview(p, config);
	// Counts 6 bytes per pixel, three 16-bit channels, which is 144,000,000 bytes per iteration,
	// not the 48 MB of the mosaic.
	state.SetBytesProcessed((int64_t)state.iterations() * W24 * H24 * 6);
}
BENCHMARK(BM_stretch_bayer16)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(stretch_bayer16, (size_t)W24 * H24 * 6)->Unit(benchmark::kMillisecond);

static void BM_debayer16(benchmark::State &state) {
	std::vector<uint16_t> in = sky((size_t)W24 * H24);
	// The output holds three samples per input pixel.
	std::vector<uint16_t> out((size_t)W24 * H24 * 3);
	for (auto _ : state) {
		parallel_debayer(in.data(), W24, H24, 0, out.data());
		// ClobberMemory stops the optimizer from discarding the writes to out as unused.
		benchmark::ClobberMemory();
	}
	// Only the input bytes are counted, 2 per pixel, not the threefold output.
	state.SetBytesProcessed((int64_t)state.iterations() * W24 * H24 * 2);
}
BENCHMARK(BM_debayer16)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(debayer16, (size_t)W24 * H24 * 2)->Unit(benchmark::kMillisecond);

// The other sample types of a 24 MP mosaic, from the same sky.
template <typename T> static void BM_debayer_other(benchmark::State &state) {
	std::vector<uint16_t> s = sky((size_t)W24 * H24);
	std::vector<T> in(s.size()), out((size_t)W24 * H24 * 3);
	for (size_t i = 0; i < s.size(); i++)
		in[i] = sizeof(T) == 1 ? (T)(s[i] >> 8) : (T)s[i];
	for (auto _ : state) {
		parallel_debayer(in.data(), W24, H24, 0, out.data());
		benchmark::ClobberMemory();
	}
	// The input bytes scale with sizeof(T): 24 MB for uint8_t, and 96 MB for uint32_t and float,
	// as the floors below match.
	state.SetBytesProcessed((int64_t)state.iterations() * W24 * H24 * (int64_t)sizeof(T));
}
BENCHMARK_TEMPLATE(BM_debayer_other, uint8_t)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(debayer8, (size_t)W24 * H24)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_debayer_other, uint32_t)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(debayer32, (size_t)W24 * H24 * 4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_debayer_other, float)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(debayer_float, (size_t)W24 * H24 * 4)->Unit(benchmark::kMillisecond);

static void BM_stats_mono16(benchmark::State &state) {
	std::vector<uint16_t> in = sky((size_t)W26 * H26);
	for (auto _ : state)
		benchmark::DoNotOptimize(compute_image_stats(in.data(), W26, H26, PIX_FMT_Y02));
	state.SetBytesProcessed((int64_t)state.iterations() * W26 * H26 * 2);
}
BENCHMARK(BM_stats_mono16)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(stats_mono16, (size_t)W26 * H26 * 2)->Unit(benchmark::kMillisecond);

static void BM_stats_rgb16(benchmark::State &state) {
	// Three samples per pixel for the RGB format, drawn from the same sky generator.
	std::vector<uint16_t> in = sky((size_t)W26 * H26 * 3);
	for (auto _ : state)
		benchmark::DoNotOptimize(compute_image_stats(in.data(), W26, H26, PIX_FMT_RGB4));
	state.SetBytesProcessed((int64_t)state.iterations() * W26 * H26 * 6);
}
BENCHMARK(BM_stats_rgb16)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(stats_rgb16, (size_t)W26 * H26 * 6)->Unit(benchmark::kMillisecond);

static void BM_stats_rgb_float(benchmark::State &state) {
	std::vector<uint16_t> s = sky((size_t)W26 * H26 * 3);
	// The float copy holds the same integer values as the 16-bit frame.
	std::vector<float> in(s.begin(), s.end());
	for (auto _ : state)
		benchmark::DoNotOptimize(compute_image_stats(in.data(), W26, H26, PIX_FMT_RGBF));
	// Counts 12 bytes per pixel (3 channels x 4 bytes), which is 311,500,800 bytes per iteration.
	state.SetBytesProcessed((int64_t)state.iterations() * W26 * H26 * 12);
}
BENCHMARK(BM_stats_rgb_float)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(stats_rgb_float, (size_t)W26 * H26 * 12)->Unit(benchmark::kMillisecond);
