// Star measurement: the grid inspection of a 24 MP star field with about 2000
// stars, and one SNR click on a star of that field.
#include <memory>
#include <random>
#include <vector>

#include "zel_bench.h"
#include "image_inspector.h"
#include "star_field.h"
#include "star_snr.h"

static const int W24 = 6000, H24 = 4000;

struct BenchField {
	preview_image image;
	std::vector<SyntheticStar> stars;
};

// 2000 stars of sigma 1.1 to 2.0 px and a wide range of fluxes on a noisy sky.
static const BenchField &bench_field() {
	static BenchField field = [] {
		BenchField f;
		std::mt19937 rng(11);
		std::uniform_real_distribution<double> ux(20, W24 - 20), uy(20, H24 - 20), sigma(1.1, 2.0), lflux(log(3000.0), log(300000.0));
		for (int i = 0; i < 2000; i++) {
			double s = sigma(rng);
			f.stars.push_back({ ux(rng), uy(rng), exp(lflux(rng)), s, s });
		}
		FieldSpec spec;
		spec.width = W24;
		spec.height = H24;
		spec.background = 1000;
		spec.gradient_x = 0.02;
		std::vector<double> samples = render_stars(spec, f.stars);
		std::normal_distribution<double> unit(0, 1);
		for (auto &v : samples)
			v = std::min(65535.0, std::max(0.0, v + sqrt(v) * unit(rng)));
		f.image = make_mono_preview(samples, W24, H24, PIX_FMT_Y02);
		return f;
	}();
	return field;
}

static void BM_inspection_24mp(benchmark::State &state) {
	const BenchField &field = bench_field();
	ImageInspector inspector;
	size_t stars = 0;
	for (auto _ : state) {
		InspectionResult r = inspector.inspect(field.image);
		stars = r.starPositions.size();
		benchmark::DoNotOptimize(r);
	}
	state.counters["merged_stars"] = (double)stars;
	state.SetBytesProcessed((int64_t)state.iterations() * W24 * H24 * 2);
}
BENCHMARK(BM_inspection_24mp)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(inspection_24mp, (size_t)W24 * H24 * 2)->Unit(benchmark::kMillisecond);

// One click: the measurement of one star, which runs on the GUI thread.
static void BM_snr_click(benchmark::State &state) {
	const BenchField &field = bench_field();
	size_t i = 0, valid = 0;
	for (auto _ : state) {
		const SyntheticStar &s = field.stars[i++ % field.stars.size()];
		SNRResult r = measure_star_snr(field.image.m_raw_data, W24, H24, PIX_FMT_Y02, s.x, s.y);
		valid += r.valid;
		benchmark::DoNotOptimize(r);
	}
	state.counters["valid_share"] = (double)valid / state.iterations();
}
BENCHMARK(BM_snr_click)->Unit(benchmark::kMicrosecond)->UseRealTime();
// About the samples one measurement reads: a 100 x 100 box.
ZEL_MEMCPY_FLOOR(snr_click, (size_t)100 * 100 * 2)->Unit(benchmark::kMicrosecond);
