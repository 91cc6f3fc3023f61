// Live stacker speed: adding a 4096 x 3072 16-bit frame (mono and RGB), star
// detection and alignment included, and handing out the stack.
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "image_preview.h"
#include "indigo_base.h"
#include "live_stacker.h"
#include "zel_bench.h"

namespace {

// 4096 x 3072 is 12,582,912 pixels: at 2 bytes a sample a frame is 24 MiB in mono and 72 MiB in
// RGB.
constexpr int frame_width = 4096;
constexpr int frame_height = 3072;

// A 16-bit star field: background 1000 with noise, 300 Gaussian stars, the
// whole field shifted by (dx, dy) and turned by angle degrees about the centre.
std::unique_ptr<preview_image> star_frame(int channels, double dx, double dy, double angle) {
	// The fixed seed and a fixed order of draws (noise first, then 300 stars) give every frame the
	// same noise and the same star positions and fluxes, so the reference and the moved frame
	// differ only by the transform.
	std::mt19937 rng(5);
	std::uniform_real_distribution<double> ux(20, frame_width - 20), uy(20, frame_height - 20), uf(3e4, 3e5);
	std::normal_distribution<double> noise(0, 10);
	const size_t pixels = (size_t)frame_width * frame_height;
	std::vector<double> image(pixels);
	for (double &v : image)
		v = 1000 + noise(rng);
	// Stars are drawn relative to the centre, turned by a, and then shifted by (dx, dy).
	const double a = angle * M_PI / 180, cx = (frame_width - 1) * 0.5, cy = (frame_height - 1) * 0.5;
	for (int s = 0; s < 300; s++) {
		const double rx = ux(rng) - cx, ry = uy(rng) - cy, flux = uf(rng);
		const double x = std::cos(a) * rx - std::sin(a) * ry + cx + dx, y = std::sin(a) * rx + std::cos(a) * ry + cy + dy;
		// Each star is painted over a 17 x 17 box clipped to the frame, as a Gaussian of sigma 2
		// (divisor 8 = 2·sigma²) normalised by 2π·4 so its total is about flux.
		for (int py = (int)y - 8; py <= (int)y + 8; py++)
			for (int px = (int)x - 8; px <= (int)x + 8; px++)
				if (px >= 0 && px < frame_width && py >= 0 && py < frame_height)
					image[(size_t)py * frame_width + px] += flux / (2 * M_PI * 4) * std::exp(-((px - x) * (px - x) + (py - y) * (py - y)) / 8);
	}
	// The sample block is freed with free once the last shared_ptr to it, including the one passed
	// to set_raw, is gone.
	std::shared_ptr<char> block((char *)malloc(pixels * channels * 2), free);
	uint16_t *samples = (uint16_t *)block.get();
	for (size_t p = 0; p < pixels; p++)
		for (int c = 0; c < channels; c++)
			samples[p * channels + c] = (uint16_t)std::min(65535.0, std::max(0.0, image[p] * (1 - 0.2 * c)));
	std::unique_ptr<preview_image> frame(new preview_image());
	frame->set_raw(block, block.get(), frame_width, frame_height, channels == 1 ? PIX_FMT_Y02 : PIX_FMT_RGB4);
	return frame;
}

// One aligned frame added to a stack whose reference is already set.
void bench_add_image(benchmark::State &state, int channels) {
	indigo_set_log_level(INDIGO_LOG_ERROR);
	auto reference = star_frame(channels, 0, 0, 0);
	// This frame is shifted by (7.3, −4.6) pixels and turned 0.4 degrees from the reference, so
	// each add works on a moved frame.
	auto frame = star_frame(channels, 7.3, -4.6, 0.4);
	LiveStacker stacker;
	stacker.addImage(reference.get(), true);
	for (auto _ : state) {
		if (!stacker.addImage(frame.get(), true))
			state.SkipWithError("frame refused");
		benchmark::ClobberMemory();
	}
	// Throughput counts one input frame per iteration: width × height × channels × 2 bytes.
	state.SetBytesProcessed((int64_t)state.iterations() * frame_width * frame_height * channels * 2);
}

void bench_current_stack(benchmark::State &state, int channels) {
	indigo_set_log_level(INDIGO_LOG_ERROR);
	auto frame = star_frame(channels, 0, 0, 0);
	LiveStacker stacker;
	// Two frames are added before timing so the stack has content to hand out.
	stacker.addImage(frame.get(), false);
	stacker.addImage(frame.get(), false);
	for (auto _ : state) {
		std::unique_ptr<preview_image> stack(stacker.currentStack());
		benchmark::DoNotOptimize(stack.get());
	}
	// Counted at 8 bytes a sample per channel, four times the 16-bit input.
	state.SetBytesProcessed((int64_t)state.iterations() * frame_width * frame_height * channels * 8);
}

}

BENCHMARK_CAPTURE(bench_add_image, mono16, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(add_image_mono16, (size_t)frame_width * frame_height * 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_add_image, rgb16, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(add_image_rgb16, (size_t)frame_width * frame_height * 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_current_stack, mono, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(current_stack_mono, (size_t)frame_width * frame_height * 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_current_stack, rgb, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(current_stack_rgb, (size_t)frame_width * frame_height * 24)->Unit(benchmark::kMillisecond);
