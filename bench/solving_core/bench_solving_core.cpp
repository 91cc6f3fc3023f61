// Solving core benchmarks: the stages of a solve and whole solves, hinted and
// blind, of 24 MP fields at the 1, 5 and 20 degree index scales, with the peak
// memory a solve adds. The skies, index files and fields are made on the first
// run and kept in the build tree.
#include "index_toolkit.h"
#include "indigo_solver.h"
#include "indigo_stars.h"
#include "zel_bench.h"

#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// 6000 x 4000 is 24 MP, and at 16 bits that is 48,000,000 pixel bytes; Stages, the byte counts and
// the floors below all take every field to be this size.
const int WIDTH = 6000, HEIGHT = 4000;

// One scale: the field drawn for it and where its index comes from.
struct Scale {
	float index;
	double arcsec;
	double ra, dec;
	// The hints divide ra by 15 and arcsec by 3600, so ra and dec are in degrees and arcsec is
	// arcseconds per pixel.
	std::vector<uint8_t> bytes;    // the field as a 16-bit FITS file
};

struct Data {
	std::string folder;
	// Index 1, 5 and 20 are exactly representable floats, so scale() can match them with ==.
	Scale scales[3] = { { 1, 0.9, 150.2, 40.3, {} }, { 5, 3.6, 30.5, -20.4, {} }, { 20, 14.4, 250.5, 55.4, {} } };
	Data();
	// An index with no scale falls back to scales[0], the 1 degree scale.
	const Scale &scale(float index) const {
		for (const Scale &s : scales)
			if (s.index == index)
				return s;
		return scales[0];
	}
};

bool exists(const std::string &path) {
	return access(path.c_str(), R_OK) == 0;
}

// Returns an empty vector if the file cannot be opened or is read short; callers pass its data and
// size on unchecked.
std::vector<uint8_t> read_all(const std::string &path) {
	std::vector<uint8_t> bytes;
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return bytes;
	fseek(f, 0, SEEK_END);
	bytes.resize((size_t)ftell(f));
	fseek(f, 0, SEEK_SET);
	if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
		bytes.clear();
	fclose(f);
	return bytes;
}

// A whole sky for the 5 and 20 degree indexes, a dense patch for the 1 degree one.
std::vector<ToolStar> sky_for(float index) {
	// The seeds are fixed, so a rebuilt sky is the same on every run.
	SyntheticSkyOptions o;
	o.mag_min = 3;
	o.mag_max = 13;
	if (index == 1) {
		o.seed = 21;
		o.count = 80000;
		o.ra = 150;
		o.dec = 40;
		// The patch of radius 10 around 150, 40 holds the 1 degree field centred at 150.2, 40.3.
		o.radius = 10;
	} else {
		o.seed = 22;
		o.count = 400000;
	}
	return toolkit_synthetic_sky(o);
}

Data::Data() {
	folder = ZEL_BENCH_DATA_DIR;
	// The folder name is quoted for the shell; a failure is only reported, and the files below
	// then fail to write.
	std::string command = "mkdir -p '" + folder + "'";
	if (system(command.c_str()) != 0)
		fprintf(stderr, "cannot create %s\n", folder.c_str());
	// patch and whole are shared across the loop, so the 400000-star sky is made at most once for
	// the 5 and 20 degree scales.
	std::vector<ToolStar> patch, whole;
	for (Scale &s : scales) {
		std::vector<ToolStar> &stars = s.index == 1 ? patch : whole;
		char index_path[INDIGO_SOLVER_PATH_SIZE];
		indigo_solver_index_file_name(index_path, sizeof(index_path), folder.c_str(), s.index);
		std::string field_path = folder + "/field-" + std::to_string((int)s.index) + ".fits";
		// A scale is rebuilt only when its index or its field is missing; otherwise the kept field
		// is just read back.
		if (exists(index_path) && exists(field_path)) {
			s.bytes = read_all(field_path);
			continue;
		}
		if (stars.empty())
			stars = sky_for(s.index);
		std::string error;
		IndexMakerOptions maker;
		if (s.index == 20)
			maker.quad_stars = 10;
		if (!toolkit_make_index_files(stars, folder.c_str(), { s.index }, maker, &error))
			fprintf(stderr, "%s\n", error.c_str());
		FieldOptions f;
		f.ra = s.ra;
		f.dec = s.dec;
		f.angle = 33;
		f.scale = s.arcsec;
		f.width = WIDTH;
		f.height = HEIGHT;
		f.zero_point = 16;
		f.noise = 8;
		f.background = 800;
		f.hot_pixels = 200;
		std::vector<uint16_t> pixels;
		if (!toolkit_render_field(stars, f, &pixels, &error) || !toolkit_write_fits_image(field_path.c_str(), pixels, f, &error))
			fprintf(stderr, "%s\n", error.c_str());
		s.bytes = read_all(field_path);
	}
}

const Data &data() {
	// Never deleted, so the data outlives every benchmark; the first benchmark to call data() pays
	// for any building, before its timed loop.
	static Data *d = new Data();
	return *d;
}

// Resident-set peak and current size, kilobytes.
long status_kb(const char *key) {
	FILE *f = fopen("/proc/self/status", "r");
	long value = 0;
	char line[256];
	while (f && fgets(line, sizeof(line), f))
		if (strncmp(line, key, strlen(key)) == 0)
			value = atol(line + strlen(key));
	if (f)
		fclose(f);
	return value;
}

void reset_peak() {
	int fd = open("/proc/self/clear_refs", O_WRONLY);
	if (fd >= 0) {
		// Writing 5 to clear_refs resets VmHWM to the current resident size, so the next VmHWM
		// read is the peak since this call.
		if (write(fd, "5", 1) != 1)
			fprintf(stderr, "cannot reset the memory peak\n");
		close(fd);
	}
}

SolverHints hints_for(const Scale &s, bool hinted) {
	SolverHints h = {};
	h.epoch = 2000;
	if (hinted) {
		// Hinted: the centre is off by 0.3 degree in ra and 0.2 in dec, inside the radius of 1;
		// for the 5 degree scale ra is (30.5 + 0.3) / 15 = 2.0533 hours and scale 3.6 / 3600 =
		// 0.001 degree per pixel. Blind leaves all but the epoch at zero.
		h.ra = (s.ra + 0.3) / 15;
		h.dec = s.dec + 0.2;
		h.radius = 1;
		h.scale = s.arcsec / 3600;
	}
	return h;
}

// The whole solve; the kept index stays mapped between iterations.
void solve(benchmark::State &state, float index, bool hinted) {
	const Scale &s = data().scale(index);
	SolverHints hints = hints_for(s, hinted);
	const float all[3] = { 1, 5, 20 };
	// The cache lives across iterations, so only the first solve loads an index; later ones reuse
	// the mapping until the unload after the loop.
	SolverIndexCache cache = {};
	std::atomic<bool> abort_flag(false);
	SolverContext context = { data().folder.c_str(), &cache, &abort_flag };
	SolverSolveResult result = {};
	long added = 0;
	for (auto _ : state) {
		// Read before the reset, so added is the peak above the size just before this solve; the
		// largest over the iterations is kept.
		long before = status_kb("VmRSS:");
		reset_peak();
		// All three index scales are offered to every solve, hinted or blind.
		indigo_solver_run_solve(s.bytes.data(), s.bytes.size(), ".fits", &hints, all, 3, &context, &result);
		added = std::max(added, status_kb("VmHWM:") - before);
		if (!result.solved)
			state.SkipWithError(result.message);
	}
	state.counters["peak_MB"] = (double)added / 1024;
	state.counters["stars"] = result.star_count;
	indigo_solver_unload_index(&cache);
}

// The stages one by one on the decoded field.
struct Stages {
	uint8_t *mono = nullptr;
	std::vector<uint16_t> filtered;
	std::vector<SolverStar> stars;
	std::vector<SolverQuad> quads;
	std::vector<QuadMatch> matches;
	std::vector<StarMatch> pairs;
	SolverIndexCache cache = {};
	int star_count = 0, quad_count = 0, match_count = 0, pair_count = 0;

	// Runs each stage once in order, each feeding the next: decode, filter, detect stars, quads of
	// the brightest stage_stars stars, index load, quad matches, star matches.
	Stages(const Scale &s, int stage_stars) {
		const char *message;
		mono = indigo_solver_decode_image(s.bytes.data(), s.bytes.size(), ".fits", 1, &message);
		filtered.resize((size_t)WIDTH * HEIGHT);
		// The 16-bit pixels start after the raw header of the decoded buffer.
		const uint16_t *pixels = (const uint16_t *)(mono + INDIGO_SOLVER_RAW_HEADER_SIZE);
		filtered_image(pixels, WIDTH, HEIGHT, filtered.data(), nullptr);
		stars.resize(INDIGO_SOLVER_MAX_STARS);
		star_count = indigo_solver_image_stars(mono, stars.data(), INDIGO_SOLVER_MAX_STARS);
		quads.resize(INDIGO_SOLVER_MAX_QUADS);
		quad_count = indigo_solver_build_image_quads(stars.data(), std::min(star_count, stage_stars), WIDTH, HEIGHT, WIDTH / 10, nullptr, quads.data(), INDIGO_SOLVER_MAX_QUADS);
		char path[INDIGO_SOLVER_PATH_SIZE];
		indigo_solver_index_file_name(path, sizeof(path), data().folder.c_str(), s.index);
		indigo_solver_load_cached_index(&cache, path);
		matches.resize(INDIGO_SOLVER_MAX_QUAD_MATCHES);
		SolveLimits limits = { 0, nullptr, false, nullptr };
		match_count = indigo_solver_match_quads(quads.data(), quad_count, &cache.catalog, matches.data(), INDIGO_SOLVER_MAX_QUAD_MATCHES, &limits);
		pairs.resize(INDIGO_SOLVER_MAX_STAR_MATCHES);
		pair_count = indigo_solver_match_stars(matches.data(), match_count, pairs.data(), INDIGO_SOLVER_MAX_STAR_MATCHES, &limits);
	}
};

// The stages of one scale with the quads of the 40 (or 100) brightest stars.
Stages &stages(float index, int stage_stars = 40) {
	static Stages *s[3][2] = {};
	// k maps 1 to 0, 5 to 1 and any other index to 2; n is 0 only for 40 stars, so any other count
	// shares the 100-star slot, e.g. stages(5, 60) after stages(5, 100) returns the 100-star
	// stages.
	int k = index == 1 ? 0 : index == 5 ? 1 : 2, n = stage_stars == 40 ? 0 : 1;
	if (!s[k][n])
		s[k][n] = new Stages(data().scale(index), stage_stars);
	return *s[k][n];
}

void BM_decode(benchmark::State &state) {
	const Scale &s = data().scale(5);
	for (auto _ : state) {
		const char *message;
		uint8_t *mono = indigo_solver_decode_image(s.bytes.data(), s.bytes.size(), ".fits", 1, &message);
		benchmark::DoNotOptimize(mono);
		// The decoder's buffer is released with free() each iteration.
		free(mono);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.bytes.size());
}

void BM_bin_by_2(benchmark::State &state) {
	Stages &st = stages(5);
	size_t size = INDIGO_SOLVER_RAW_HEADER_SIZE + (size_t)WIDTH * HEIGHT * 2;
	std::vector<uint8_t> copy(size);
	for (auto _ : state) {
		// Binning works in place, so the copy is restored from the decoded field each iteration;
		// the copy is timed too, which the bin_by_2 floor accounts for.
		memcpy(copy.data(), st.mono, size);
		indigo_solver_bin_image(copy.data(), 2);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

void BM_preparation(benchmark::State &state) {
	Stages &st = stages(5);
	const uint16_t *pixels = (const uint16_t *)(st.mono + INDIGO_SOLVER_RAW_HEADER_SIZE);
	std::vector<uint16_t> out((size_t)WIDTH * HEIGHT);
	for (auto _ : state)
		filtered_image(pixels, WIDTH, HEIGHT, out.data(), nullptr);
	state.SetBytesProcessed((int64_t)state.iterations() * WIDTH * HEIGHT * 2);
}

void BM_detection(benchmark::State &state) {
	Stages &st = stages(5);
	std::vector<indigo_star_detection> list(INDIGO_SOLVER_MAX_STARS);
	int found = 0;
	for (auto _ : state)
		indigo_find_stars_fast_threshold(INDIGO_RAW_MONO16, st.filtered.data(), 16, 3.5, WIDTH, HEIGHT, INDIGO_SOLVER_MAX_STARS, list.data(), &found);
	state.counters["stars"] = found;
	state.SetBytesProcessed((int64_t)state.iterations() * WIDTH * HEIGHT * 2);
}

void BM_quads(benchmark::State &state) {
	Stages &st = stages(5);
	int count = 0;
	// range(0) is the star count, 40 or 100, capped by the stars detected.
	for (auto _ : state)
		count = indigo_solver_build_image_quads(st.stars.data(), std::min(st.star_count, (int)state.range(0)), WIDTH, HEIGHT, WIDTH / 10, nullptr, st.quads.data(),
			INDIGO_SOLVER_MAX_QUADS);
	state.counters["quads"] = count;
}

void BM_lookup(benchmark::State &state) {
	Stages &st = stages((float)state.range(0), (int)state.range(1));
	SolveLimits limits = { 0, nullptr, false, nullptr };
	int count = 0;
	for (auto _ : state)
		count = indigo_solver_lookup_quads(st.quads.data(), st.quad_count, &st.cache.catalog, st.matches.data(), INDIGO_SOLVER_MAX_QUAD_MATCHES, &limits);
	state.counters["image_quads"] = st.quad_count;
	state.counters["matches"] = count;
}

void BM_vote(benchmark::State &state) {
	Stages &st = stages((float)state.range(0), (int)state.range(1));
	SolveLimits limits = { 0, nullptr, false, nullptr };
	// The lookup runs once before the loop; only the vote is timed.
	int count = indigo_solver_lookup_quads(st.quads.data(), st.quad_count, &st.cache.catalog, st.matches.data(), INDIGO_SOLVER_MAX_QUAD_MATCHES, &limits);
	for (auto _ : state)
		indigo_solver_vote_quads(st.matches.data(), count, &limits);
	state.counters["matches"] = count;
}

// The vote over many matches: random quads of 500 image stars paired with
// random quads of 2000 catalogue stars, as a dense index would give.
void BM_vote_many(benchmark::State &state) {
	int n = (int)state.range(0);
	std::vector<SolverStar> image(500);
	std::vector<CatalogStar> catalog(2000);
	std::vector<SolverQuad> quads((size_t)n);
	std::vector<QuadMatch> matches((size_t)n), work((size_t)n);
	// A fixed seed gives the same quads and matches on every run; pick scales the uniform value by
	// count to give an index.
	ToolRandom random = { 5 };
	auto pick = [&random](int count) { return (int)(toolkit_random_uniform(&random) * count); };
	for (int i = 0; i < n; i++) {
		SolverQuad &q = quads[(size_t)i];
		q = SolverQuad();
		q.a = &image[(size_t)pick(500)];
		q.b = &image[(size_t)pick(500)];
		q.c = &image[(size_t)pick(500)];
		q.d = &image[(size_t)pick(500)];
		matches[(size_t)i] = { &q, { &catalog[(size_t)pick(2000)], &catalog[(size_t)pick(2000)], &catalog[(size_t)pick(2000)], &catalog[(size_t)pick(2000)] }, 1, 0 };
	}
	SolveLimits limits = { 0, nullptr, false, nullptr };
	for (auto _ : state) {
		// Each vote starts from the same matches; the copy is inside the timed loop.
		work = matches;
		indigo_solver_vote_quads(work.data(), n, &limits);
	}
}

void BM_fit(benchmark::State &state) {
	// Uses the star pairs of the 40-star stages of the given scale; the fitted values are
	// discarded.
	Stages &st = stages((float)state.range(0));
	float ra, dec, angle, scale;
	for (auto _ : state)
		benchmark::DoNotOptimize(indigo_solver_compute_center(st.pairs.data(), st.pair_count, WIDTH, HEIGHT, &ra, &dec, &angle, &scale, nullptr, nullptr, nullptr));
	state.counters["pairs"] = st.pair_count;
}

// Mapping an index: cold after its pages are dropped from the cache, warm after.
void map_index(benchmark::State &state, bool cold) {
	char path[INDIGO_SOLVER_PATH_SIZE];
	indigo_solver_index_file_name(path, sizeof(path), data().folder.c_str(), (float)state.range(0));
	for (auto _ : state) {
		if (cold) {
			state.PauseTiming();
			int fd = open(path, O_RDONLY);
			if (fd >= 0) {
				// Outside the timing, dirty pages are flushed and the file's pages dropped from
				// the page cache, so the load reads from disk.
				fdatasync(fd);
				posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
				close(fd);
			}
			state.ResumeTiming();
		}
		SolverCatalog catalog;
		if (!indigo_solver_load_index(path, &catalog))
			state.SkipWithError("index not loaded");
		indigo_solver_free_catalog(&catalog);
	}
	struct stat st;
	if (stat(path, &st) == 0)
		state.counters["file_MB"] = (double)st.st_size / 1e6;
}

void BM_solve_hinted(benchmark::State &state) {
	solve(state, (float)state.range(0), true);
}

void BM_solve_blind(benchmark::State &state) {
	solve(state, (float)state.range(0), false);
}

}

BENCHMARK(BM_decode)->Unit(benchmark::kMillisecond)->UseRealTime();
// 48000000 is WIDTH * HEIGHT * 2 pixel bytes; the decode floor adds the file's header block.
ZEL_MEMCPY_FLOOR(decode, 48000000 + 2880);
BENCHMARK(BM_bin_by_2)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(bin_by_2, 48000012);
BENCHMARK(BM_preparation)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(preparation, 48000000);
BENCHMARK(BM_detection)->Unit(benchmark::kMillisecond)->UseRealTime();
ZEL_MEMCPY_FLOOR(detection, 48000000);
BENCHMARK(BM_quads)->Arg(40)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
// Every index scale with both star counts: six runs.
BENCHMARK(BM_lookup)->ArgsProduct({ { 1, 5, 20 }, { 40, 100 } })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vote)->ArgsProduct({ { 1, 5, 20 }, { 40, 100 } })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vote_many)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fit)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(map_index, cold, true)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(map_index, warm, false)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fixed counts; with the cache kept, only the first of these iterations includes the index load.
BENCHMARK(BM_solve_hinted)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_solve_blind)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
