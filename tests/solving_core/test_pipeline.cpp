// The solve pipeline end to end: rendered fields of synthetic skies solved
// against index files made from them, compared with the renderer's WCS; every
// failure message, the limits, and fields that are not of the sky.
#include "pipeline_fixture.h"
#include "indigocat.h"
#include "indigo_base.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

using namespace pipeline_test;
using namespace solver_test;

namespace {

// Index scales used when a test selects every index; the by_scale lookups and the "Solving with
// index" log lines use the same 1, 5 and 20.
const std::vector<float> ALL = { 1, 5, 20 };

// The array is indexed by the enum value, so its order must follow FileKind: FITS16, FITS_FLOAT,
// FITS_RGB, JPEG. It is used only in failure messages.
const char *kind_name(FileKind kind) {
	static const char *names[] = { "16-bit FITS", "float FITS", "RGB FITS", "JPEG" };
	return names[kind];
}

// Haversine distance in degrees between two points whose RA and Dec are both in degrees. Points 1°
// apart in RA at Dec 60 come out near 0.5°. The atan2 form keeps sub-arcsecond distances accurate,
// where acos of a dot product would lose them.
double sky_distance_deg(double ra1, double dec1, double ra2, double dec2) {
	const double D = M_PI / 180;
	double h = pow(sin((dec2 - dec1) * D / 2), 2) + cos(dec1 * D) * cos(dec2 * D) * pow(sin((ra2 - ra1) * D / 2), 2);
	return 2 * atan2(sqrt(h), sqrt(1 - h)) / D;
}

}

TEST(SolvePipeline, RenderedFieldsMatchTheRendererWcs) {
	// One row per rendered field: index scale, centre in degrees, camera angle, parity, arcsec per
	// pixel, size in unbinned pixels, binning, file kind, and whether hints are given.
	struct Case {
		float index;
		double ra, dec, angle;
		int parity;
		double arcsec;
		int width, height, downsample;
		FileKind kind;
		bool hinted;
	} cases[] = {
		{ 1, 150.3, 40.2, 10, 1, 5.4, 1200, 800, 1, FITS16, false },
		{ 1, 149.5, 41.0, 100, -1, 5.4, 1201, 801, 2, FITS_FLOAT, true },
		{ 1, 151.0, 39.5, 190, 1, 4.8, 1200, 900, 3, FITS_RGB, true },
		{ 1, 150.0, 40.0, 280, -1, 5.4, 1200, 800, 1, JPEG, false },
		{ 5, 30.0, -20.0, 45, 1, 25, 1000, 700, 1, FITS16, false },
		{ 1, 150.2, 40.5, 160, 1, 2.7, 2401, 1601, 4, FITS_FLOAT, true },
		{ 5, 25.0, -12.0, 225, -1, 25, 1001, 701, 2, FITS_FLOAT, true },
		{ 5, 33.0, -25.0, 300, 1, 10, 2403, 1605, 8, FITS16, true },
		{ 20, 255.0, 55.0, 300, 1, 18, 4803, 3205, 16, FITS16, false },
		{ 20, 250.0, 60.0, 135, 1, 100, 900, 600, 1, FITS16, false },
		{ 20, 240.0, 50.0, 315, -1, 100, 901, 601, 2, FITS_RGB, true },
	};
	for (auto &c : cases) {
		// The sky whose index file has this scale, so a correct solve must name that index.
		const Sky &sky = skies().by_scale(c.index);
		FieldOptions field = field_of(sky, c.ra, c.dec, c.angle, c.parity, c.arcsec, c.width, c.height);
		// Binning is for oversampled images: stars stay wider than a binned pixel,
		// with the peaks they would have at 2.5 pixels.
		field.fwhm = std::max(2.5, 1.6 * c.downsample);
		// A star's area grows as fwhm squared, so the term is 2.5·log10((fwhm/2.5)²). At bin 4
		// that is 5·log10(2.56), about 2.04 magnitudes.
		field.zero_point += 5 * log10(field.fwhm / 2.5);
		std::vector<uint8_t> bytes = render_file(sky.stars, field, c.kind);
		ASSERT_FALSE(bytes.empty());
		SolverHints hints = no_hints();
		hints.downsample = c.downsample;
		if (c.hinted) {
			// Hints are deliberately off: RA is half a degree away and in hours, Dec is 0.3° away,
			// and the 2° radius still holds the true centre. For example, 149.5 + 0.5 gives 10 h.
			hints.ra = (c.ra + 0.5) / 15;
			hints.dec = c.dec - 0.3;
			hints.radius = 2;
			// The scale hint is in degrees per pixel and 2% too large: 5.4 arcsec gives 0.00153°.
			hints.scale = c.arcsec / 3600 * 1.02;
		}
		std::string name = std::string(sky.name) + ", angle " + std::to_string((int)c.angle) + ", parity " + std::to_string(c.parity) + ", " + kind_name(c.kind) + ", bin " +
			std::to_string(c.downsample) + (c.hinted ? ", hinted" : ", blind");
		// The extension matches the rendered container, JPEG or FITS.
		SolverSolveResult r = solve_bytes(bytes, c.kind == JPEG ? ".jpg" : ".fits", hints, ALL);
		ASSERT_TRUE(r.solved) << name << ": " << r.message;
		const SolverSolution &s = r.solution;
		double ra, dec;
		// Zero-based centre of the unbinned frame. 1201 wide gives pixel 600; 1200 gives 599.5,
		// between two pixels.
		field_sky(field, (c.width - 1) * 0.5, (c.height - 1) * 0.5, &ra, &dec);
		double pixel = c.arcsec / 3600, angle, scale;
		// The first two expectations check the renderer itself against the case, so a later
		// mismatch points at the solver.
		centre_orientation(field, &angle, &scale);
		// Wraps the difference into [-180, 180). A solved 359.95 against 0 gives 899.95 mod 360 −
		// 180 = −0.05.
		EXPECT_NEAR(fmod(angle - c.angle + 540, 360) - 180, 0, 0.1) << name;
		EXPECT_NEAR(scale / pixel, 1, 0.001) << name;
		// The solution's RA is in hours. The centre must lie within half an unbinned pixel, even
		// when solved from a binned image.
		EXPECT_LT(sky_distance_deg(s.ra * 15, s.dec, ra, dec), pixel / 2) << name;
		EXPECT_NEAR(s.scale / scale, 1, 0.001) << name;
		EXPECT_NEAR(fmod(s.angle - angle + 540, 360) - 180, 0, 0.05) << name;
		EXPECT_EQ(s.parity, c.parity) << name;
		// All indexes are selected, yet the one that solves must be the one built from this sky.
		EXPECT_EQ(s.index_scale, c.index) << name;
		// Width and height are reported unbinned even when the solve ran binned.
		EXPECT_EQ(s.image_width, c.width);
		EXPECT_EQ(s.image_height, c.height);
		// Field width is the unbinned width times the solved scale per pixel.
		EXPECT_NEAR(s.field_width, c.width * s.scale, 1e-9);
		// Without an epoch hint, results are J2000 and the two RA fields are equal.
		EXPECT_EQ(s.epoch, 2000);
		EXPECT_EQ(s.j2000_ra, s.ra);
		EXPECT_EQ(strncmp(r.message, "Solved: ", 8), 0) << r.message;
	}
}

// A field rendered around a centre solves to that centre however the camera is
// turned (a pier flip turns it half round), for even and odd sizes.
TEST(SolvePipeline, SolvedCentreIsTheRenderedCentreAtEveryTurn) {
	const Sky &sky = skies().by_scale(1);
	// Angle 180 stands for a pier flip. Odd sizes put the centre on a pixel, even sizes between
	// two.
	struct { double angle; int width, height; } cases[] = { { 0, 800, 600 }, { 180, 800, 600 }, { 90, 801, 601 }, { 270, 800, 601 } };
	for (auto &c : cases) {
		FieldOptions field = field_of(sky, 150.3, 40.2, c.angle, 1, 5.4, c.width, c.height);
		// Only the 1° index is selected, and no hints are given.
		SolverSolveResult r = solve_bytes(render_file(sky.stars, field, FITS16), ".fits", no_hints(), { 1 });
		ASSERT_TRUE(r.solved) << c.angle << ": " << r.message;
		// Degrees become arcsec and then pixels: 1 arcsec off is 0.185 of a 5.4 arcsec pixel.
		double off = sky_distance_deg(r.solution.ra * 15, r.solution.dec, 150.3, 40.2) * 3600 / 5.4;
		EXPECT_LT(off, 0.25) << "angle " << c.angle << ", " << c.width << " x " << c.height << ": " << off << " px off";
	}
}

// The solution describes the middle of the frame, pixel (300, 199.5) of a
// 601 x 400 image, whatever the binning: astropy reads the renderer's WCS
// there (half a binned pixel off is 0.7 pixels unbinned, 1.1 binned by 2).
TEST(SolvePipeline, FieldCentreAgreesWithAstropy) {
	ScratchDir dir;
	const Sky &sky = skies().by_scale(1);
	FieldOptions field = field_of(sky, 150.3, 40.2, 77, -1, 5.4, 601, 400);
	std::vector<uint16_t> pixels;
	std::string error;
	ASSERT_TRUE(toolkit_render_field(sky.stars, field, &pixels, &error));
	std::string path = dir.file("field.fits");
	ASSERT_TRUE(toolkit_write_fits_image(path.c_str(), pixels, field, &error));
	int status;
	// Origin 0 makes astropy use zero-based pixels, the same convention as field_sky. The path is
	// single-quoted for the shell.
	std::string out = run_command("/usr/bin/python3 -c \"from astropy.io import fits; from astropy.wcs import WCS; import sys; "
								  "w = WCS(fits.getheader(sys.argv[1])); print('%.10f %.10f' % tuple(w.wcs_pix2world([[300.0, 199.5]], 0)[0]))\" '" +
			path + "'",
		&status);
	// A non-zero status means python3 or astropy could not run the script.
	ASSERT_EQ(status, 0) << "astropy is needed (python3-astropy)";
	double ra_astropy, dec_astropy, ra, dec;
	ASSERT_EQ(sscanf(out.c_str(), "%lf %lf", &ra_astropy, &dec_astropy), 2) << out;
	field_sky(field, 300, 199.5, &ra, &dec);
	// First the renderer's own WCS is checked against astropy, to within 0.01 arcsec.
	EXPECT_LT(sky_distance_deg(ra, dec, ra_astropy, dec_astropy) * 3600, 0.01);
	for (int downsample : { 1, 2 }) {
		SolverHints hints = no_hints();
		hints.downsample = downsample;
		SolverSolveResult r = solve_bytes(read_file(path), ".fits", hints, { 1 });
		ASSERT_TRUE(r.solved) << r.message << ", bin " << downsample;
		// The limit is half an unbinned pixel, 2.7 arcsec, for both binnings.
		EXPECT_LT(sky_distance_deg(r.solution.ra * 15, r.solution.dec, ra_astropy, dec_astropy) * 3600, 5.4 / 2) << "bin " << downsample;
	}
}

TEST(SolvePipeline, JNowHintAndSolution) {
	const Sky &sky = skies().by_scale(1);
	FieldOptions field = field_of(sky, 150.3, 40.2, 30, 1, 5.4, 800, 600);
	std::vector<uint8_t> bytes = render_file(sky.stars, field, FITS16);
	SolverHints hints = no_hints();
	// Epoch 0 asks for a JNow hint and a JNow solution.
	hints.epoch = 0;
	double ra = 150.3 / 15, dec = 40.2;
	// The RA is in hours (150.3/15), with zero for the last two arguments. The result becomes the
	// hint, so the hint is in JNow.
	indigocat_j2k_to_jnow_pm(&ra, &dec, 0, 0);
	hints.ra = ra;
	hints.dec = dec;
	hints.radius = 0.5;
	SolverSolveResult r = solve_bytes(bytes, ".fits", hints, ALL);
	ASSERT_TRUE(r.solved) << r.message;
	double j2000_ra, j2000_dec;
	// Centre of the 800 × 600 frame, in the renderer's J2000.
	field_sky(field, 399.5, 299.5, &j2000_ra, &j2000_dec);
	EXPECT_EQ(r.solution.epoch, 0);
	// The J2000 fields must still match the rendered centre to half a pixel.
	EXPECT_LT(sky_distance_deg(r.solution.j2000_ra * 15, r.solution.j2000_dec, j2000_ra, j2000_dec), 5.4 / 3600 / 2);
	double now_ra = r.solution.j2000_ra, now_dec = r.solution.j2000_dec;
	// Converting the solved J2000 centre with the same routine must give the reported JNow
	// position to 1e-9.
	indigocat_j2k_to_jnow_pm(&now_ra, &now_dec, 0, 0);
	EXPECT_NEAR(r.solution.ra, now_ra, 1e-9);
	EXPECT_NEAR(r.solution.dec, now_dec, 1e-9);
	// A difference of more than 0.1° shows the reported position really is JNow and not J2000
	// relabelled.
	EXPECT_GT(sky_distance_deg(r.solution.ra * 15, r.solution.dec, j2000_ra, j2000_dec), 0.1);    // precession since 2000
}

// Each allocation of the core failing in turn: the solve ends with the
// failure message and frees what it took (the sanitizer checks), until enough
// succeed for it to solve.
TEST(SolvePipeline, RunningOutOfMemoryEndsTheSolveWithItsMessage) {
	const Sky &sky = skies().by_scale(1);
	FieldOptions field = field_of(sky, 150.3, 40.2, 30, 1, 5.4, 800, 600);
	std::vector<uint8_t> bytes = render_file(sky.stars, field, FITS16);
	SolverHints hints = no_hints();
	hints.ra = 150.3 / 15;
	hints.dec = 40.2;
	hints.radius = 0.5;   // a cone view, and its allocation, per index
	int failures = 0;
	bool solved = false;
	// At most 64 attempts. Each one lets one more allocation succeed, and the loop stops at the
	// first solve.
	for (long allowed = 0; allowed < 64 && !solved; allowed++) {
		// Allocations after the given count fail. The limit is reset to −1 right after the solve,
		// or the expectations and solves that follow would fail too.
		indigo_solver_fail_allocations_after(allowed);
		SolverSolveResult r;
		// The failure is logged on stderr, which is captured so it stays out of the test output.
		capture_stderr([&]() { r = solve_bytes(bytes, ".fits", hints, ALL); });
		indigo_solver_fail_allocations_after(-1);
		solved = r.solved;
		if (!solved) {
			EXPECT_STREQ(r.message, "Failed to allocate memory") << allowed << " allocations allowed";
			failures++;
		}
	}
	EXPECT_TRUE(solved);
	// At least five allocation points must each end the solve with the memory message.
	EXPECT_GE(failures, 5);
	// With the limit lifted, a failed solve must leave nothing behind that stops the next one.
	EXPECT_TRUE(solve_bytes(bytes, ".fits", hints, ALL).solved);
}

TEST(SolvePipeline, FieldsNotOfTheSkyNeverSolve) {
	for (int i = 0; i < 3; i++) {
		const Sky &sky = skies().skies[i];
		// One seed per sky: 1, 2, 1 for skies 0, 1, 2.
		for (uint64_t seed : { (uint64_t)1 + (uint64_t)i % 2 }) {
			// A random sky of the same density over the same place, and its field.
			SyntheticSkyOptions o;
			// Sky 1 with seed 2 gives 900 + 20 + 1 = 921. These seeds differ from those that built
			// the index files.
			o.seed = 900 + seed * 10 + (uint64_t)i;
			o.count = sky.count;
			o.mag_min = 3;
			o.mag_max = 13;
			o.ra = sky.ra;
			o.dec = sky.dec;
			o.radius = sky.radius;
			std::vector<ToolStar> random_sky = toolkit_synthetic_sky(o);
			// Each sky gets a pixel scale that suits its index: 5.4, 25 or 100 arcsec.
			double arcsec = sky.scale == 1 ? 5.4 : sky.scale == 5 ? 25 : 100;
			// Seed 1 gives angle 20 and parity 1; seed 2 gives angle 40 and parity −1.
			FieldOptions field = field_of(sky, sky.ra, sky.dec, 20.0 * (double)seed, seed == 1 ? 1 : -1, arcsec, 800, 600);
			// Debug level makes the solver log each index it tries; the level is restored to info
			// afterwards.
			indigo_set_log_level(INDIGO_LOG_DEBUG);
			SolverSolveResult r;
			std::string log = capture_stderr([&]() { r = solve_bytes(render_file(random_sky, field, FITS16), ".fits", no_hints(), ALL); });
			indigo_set_log_level(INDIGO_LOG_INFO);
			EXPECT_FALSE(r.solved) << sky.name << " seed " << seed << ": " << r.message;
			EXPECT_STREQ(r.message, "No solution found") << sky.name << " seed " << seed;
			// Without a scale hint: largest first, every second stage backwards,
			// so the last index of a stage is still mapped for the next one.
			ASSERT_GE(r.stage_count, 2);
			// With three stages the order is 20 5 1, then 1 5 20, then 20 5 1. Each stage starts
			// with the index the previous stage ended on.
			std::string expected = r.stage_count == 3 ? "20 5 1 1 5 20 20 5 1 " : "20 5 1 1 5 20 ", order;
			for (size_t at = log.find("Solving with index "); at != std::string::npos; at = log.find("Solving with index ", at + 1))
				order += log.substr(at + 19, log.find("°", at) - at - 19) + " ";
			EXPECT_EQ(order, expected) << sky.name;
			size_t reused = 0;
			for (size_t at = log.find("is already loaded"); at != std::string::npos; at = log.find("is already loaded", at + 1))
				reused++;
			// One reuse per stage boundary: three stages log "is already loaded" twice.
			EXPECT_EQ(reused, (size_t)r.stage_count - 1) << sky.name;
		}
	}
}

TEST(SolvePipeline, FailureMessages) {
	const Sky &sky = skies().by_scale(1);
	FieldOptions field = field_of(sky, 150.3, 40.2, 30, 1, 5.4, 800, 600);
	std::vector<uint8_t> good = render_file(sky.stars, field, FITS16);
	const char junk[] = "this is not an image";
	// sizeof counts the terminating NUL, so 21 bytes are passed.
	std::vector<uint8_t> junk_bytes(junk, junk + sizeof(junk));
	FieldOptions tiny = field;
	// At bin 16 the 12 × 12 frame has no whole block left.
	tiny.width = tiny.height = 12;
	// Three stars on a noiseless background are not enough; four make one stage.
	FieldOptions clean = field;
	clean.noise = 0;
	clean.hot_pixels = 0;
	std::vector<ToolStar> four = { { 150.3, 40.2, 6 }, { 150.1, 40.1, 6.5 }, { 150.5, 40.3, 7 }, { 150.4, 40.0, 7.5 } };
	std::vector<uint8_t> three_bytes = render_file({ four.begin(), four.begin() + 3 }, clean, FITS16);
	SolverSolveResult r = solve_bytes(render_file(four, clean, FITS16), ".fits", no_hints(), ALL);
	// Four stars are found and make a single stage, yet they give no solution.
	EXPECT_EQ(r.star_count, 4);
	EXPECT_EQ(r.stage_count, 1);
	EXPECT_STREQ(r.message, "No solution found");
	// The flag is set before the solve starts, so that case must end as "Aborted".
	std::atomic<bool> abort_flag(true);
	struct {
		const char *name;
		std::vector<uint8_t> bytes;
		const char *extension;
		int downsample, parity;
		std::vector<float> scales;
		const std::atomic<bool> *abort_flag;
		const char *message;
	} cases[] = {
		{ "junk bytes", junk_bytes, "", 1, 0, ALL, nullptr, "Unsupported image format" },
		{ "12 x 12 binned by 16", render_file(sky.stars, tiny, FITS16), ".fits", 16, 0, ALL, nullptr, "Image is too small for downsampling" },
		{ "three stars", three_bytes, ".fits", 1, 0, ALL, nullptr, "Not enough stars detected" },
		{ "abort requested", good, ".fits", 1, 0, ALL, &abort_flag, "Aborted" },
		{ "no index in use", good, ".fits", 1, 0, {}, nullptr, "No index files are selected, select at least one" },
		{ "parity hint", good, ".fits", 1, -1, ALL, nullptr, "Solution has the wrong parity" },
		{ "indexes of other skies", good, ".fits", 1, 0, { 5, 20 }, nullptr, "No solution found" },
	};
	for (auto &c : cases) {
		SolverHints hints = no_hints();
		hints.downsample = c.downsample;
		hints.parity = c.parity;
		// Failure cases with an empty extension, binning 16, an empty scale list and a parity of
		// −1 all go through the same call.
		SolverSolveResult r = solve_bytes(c.bytes, c.extension, hints, c.scales, c.abort_flag);
		EXPECT_FALSE(r.solved) << c.name;
		EXPECT_STREQ(r.message, c.message) << c.name;
		// Even a failed result reports epoch 2000 and parity 0.
		EXPECT_EQ(r.solution.epoch, 2000) << c.name;
		EXPECT_EQ(r.solution.parity, 0) << c.name;
	}
}

TEST(SolvePipeline, TimeLimitAndAbortInsideTheSearch) {
	const Sky &sky = skies().by_scale(1);
	FieldOptions field = field_of(sky, 150.3, 40.2, 30, 1, 5.4, 800, 600);
	std::vector<uint8_t> bytes = render_file(sky.stars, field, FITS16);
	const char *message = nullptr;
	struct {
		double deadline;
		bool abort;
		const char *message;
	} cases[] = { { -1, false, "CPU time limit exceeded" }, { 0, true, "Aborted" } };
	for (auto &c : cases) {
		// Decodes to the solver's mono image, unbinned. Each case gets a fresh image, freed at the
		// end of the loop body.
		uint8_t *mono = indigo_solver_decode_image(bytes.data(), bytes.size(), ".fits", 1, &message);
		ASSERT_NE(mono, nullptr);
		std::atomic<bool> abort_flag(false);
		SolverIndexCache cache = {};
		// The index folder of the shared skies, a per-case cache, and an abort flag that stays
		// false.
		SolverContext context = { skies().dir.path.c_str(), &cache, &abort_flag };
		// The deadline passed or the abort arrived after detection: the matchers stop.
		SolveLimits limits = { c.deadline < 0 ? indigo_solver_now() - 1 : 0, &abort_flag, false, nullptr };
		if (c.abort)
			limits.stopped = true, limits.stop_message = "Aborted";
		SolverSolveResult r = {};
		SolverHints hints = no_hints();
		// Three scales, the size of ALL. The result is zero-initialised before the call fills it.
		indigo_solver_solve_image(mono, &hints, ALL.data(), 3, &context, &limits, &r);
		EXPECT_FALSE(r.solved);
		EXPECT_STREQ(r.message, c.message);
		free(mono);
		// Each case unloads its own cache, so no mapping outlives the loop.
		indigo_solver_unload_index(&cache);
	}
	// A cpu_limit of one second on a field that no index holds.
	SyntheticSkyOptions o;
	o.seed = 77;
	// 60000 random stars within 5° match no index, so the search can only run out of time or run
	// out of work.
	o.count = 60000;
	o.ra = 150;
	o.dec = 40;
	o.radius = 5;
	o.mag_min = 3;
	o.mag_max = 13;
	std::vector<ToolStar> dense = toolkit_synthetic_sky(o);
	FieldOptions big = field_of(sky, 150, 40, 10, 1, 5.4, 1600, 1200);
	SolverHints hints = no_hints();
	hints.cpu_limit = 1;
	// A depth of 200 uses more stars, making the search longer.
	hints.depth = 200;
	std::vector<uint8_t> bytes_big = render_file(dense, big, FITS16);
	// Elapsed time is measured with the solver's clock, the same clock its deadline check uses.
	double start = indigo_solver_now();
	SolverSolveResult r = solve_bytes(bytes_big, ".fits", hints, ALL);
	double elapsed = indigo_solver_now() - start;
	EXPECT_FALSE(r.solved);
	// The limit stops the search, never before one second; a machine fast
	// enough to end the search sooner reports that nothing was found. How long
	// the stop takes past the limit depends on the machine's load.
	if (strcmp(r.message, "CPU time limit exceeded") == 0)
		EXPECT_GE(elapsed, 1.0);
	else
		EXPECT_STREQ(r.message, "No solution found");
}

TEST(SolvePipeline, StagesAndConeRadius) {
	struct {
		int n, depth;
		std::vector<int> stages;
	} cases[] = {
		{ 4, 0, { 4 } },
		{ 40, 0, { 40 } },
		{ 41, 0, { 40, 41 } },
		{ 100, 0, { 40, 100 } },
		{ 101, 0, { 40, 100, 101 } },
		{ 30, 50, { 30 } },
		{ 60, 50, { 50, 60 } },
		{ 50, 50, { 50 } },
	};
	for (auto &c : cases) {
		int stages[3];
		// The cases show the limits: without a depth the stages stop at 40, then 100, then every
		// star. With depth 50 the first stage is 50. Equal counts are not repeated.
		int n = indigo_solver_stages(c.n, c.depth, stages);
		EXPECT_EQ(std::vector<int>(stages, stages + n), c.stages) << c.n << " stars, depth " << c.depth;
	}
	// A radius of 2 without a scale hint on the 5 degree index: a cone of 7 degrees.
	const Sky &sky = skies().by_scale(5);
	FieldOptions field = field_of(sky, 30, -20, 45, 1, 25, 1000, 700);
	SolverHints hints = no_hints();
	// The RA hint is in hours: 2 h is the 30° the log line reports.
	hints.ra = 2;
	hints.dec = -20;
	hints.radius = 2;
	indigo_set_log_level(INDIGO_LOG_DEBUG);
	SolverSolveResult r;
	// Only the 5° index is selected, so its line must appear in the log.
	std::string log = capture_stderr([&]() { r = solve_bytes(render_file(sky.stars, field, FITS16), ".fits", hints, { 5 }); });
	indigo_set_log_level(INDIGO_LOG_INFO);
	EXPECT_TRUE(r.solved) << r.message;
	// The cone line must report 7.00° around the hinted centre. The log is cut to 3000 characters
	// in the failure message.
	EXPECT_NE(log.find("catalog stars within 7.00° of RA 30.000° Dec -20.000°"), std::string::npos) << log.substr(0, 3000);
	EXPECT_NE(log.find("Solving with index 5° Tycho-2 (FOV 4.5° - 10°)..."), std::string::npos);
}

TEST(SolvePipeline, EmptyConesAndBrokenIndexesAreSkipped) {
	ScratchDir dir;
	const Sky &sky = skies().by_scale(1);
	FieldOptions field = field_of(sky, 150.3, 40.2, 30, 1, 5.4, 800, 600);
	std::vector<uint8_t> bytes = render_file(sky.stars, field, FITS16);
	// A hint far from every sky: every cone is empty and freed.
	SolverHints hints = no_hints();
	// Dec −80 lies far from every synthetic sky, so each index's cone finds no catalog stars.
	hints.ra = 0;
	hints.dec = -80;
	hints.radius = 1;
	SolverSolveResult r = solve_bytes(bytes, ".fits", hints, ALL);
	EXPECT_STREQ(r.message, "No solution found");
	// A folder whose 20 degree file is damaged: logged, skipped, the 1 degree index solves.
	char from[INDIGO_SOLVER_PATH_SIZE], to[INDIGO_SOLVER_PATH_SIZE];
	// Builds the file names the solver looks for, by folder and scale.
	indigo_solver_index_file_name(from, sizeof(from), skies().dir.path.c_str(), 1);
	indigo_solver_index_file_name(to, sizeof(to), dir.path.c_str(), 1);
	std::vector<uint8_t> index = read_file(from);
	write_file(to, index.data(), index.size());
	indigo_solver_index_file_name(to, sizeof(to), dir.path.c_str(), 20);
	// Only the first 100 bytes of the 1° file are written under the 20° name, giving a truncated
	// index.
	write_file(to, index.data(), 100);
	SolverIndexCache cache = {};
	SolverContext context = { dir.path.c_str(), &cache, nullptr };
	// 20 comes first, so the damaged file is tried before the good one.
	const float scales[2] = { 20, 1 };
	SolverHints blind = no_hints();
	// Calls the solver directly with its own context, so the cache can be inspected afterwards.
	std::string log = capture_stderr([&]() { indigo_solver_run_solve(bytes.data(), bytes.size(), ".fits", &blind, scales, 2, &context, &r); });
	EXPECT_TRUE(r.solved) << r.message;
	EXPECT_NE(log.find(std::string("Failed to load ") + to), std::string::npos) << log;
	// The solving index stays mapped for the next solve.
	EXPECT_NE(strstr(cache.path, "index-01deg-tyc2.isix"), nullptr);
	indigo_solver_unload_index(&cache);
}

TEST(SolveTool, PrintsOneLineOrTheFailure) {
	ScratchDir dir;
	const Sky &sky = skies().by_scale(5);
	FieldOptions field = field_of(sky, 30, -20, 45, -1, 25, 1000, 700);
	std::vector<uint8_t> bytes = render_file(sky.stars, field, FITS16);
	std::string image = dir.file("field.fits"), junk = dir.file("junk.fits");
	write_file(image, bytes.data(), bytes.size());
	write_text(junk, "not an image");
	std::string tool = "'" + tool_path("zel_solve") + "' ";
	std::string folder = " '" + skies().dir.path + "'";
	int status;
	// The arguments 2,-20 and 25 match the rendered centre in RA hours and Dec and its 25 arcsec
	// pixels. stderr is discarded, so only the result line is read.
	std::string out = run_command(tool + "-c 2,-20 -R 3 -s 25 -i 5,20 '" + image + "'" + folder + " 2>/dev/null", &status);
	EXPECT_EQ(status, 0) << out;
	double ra, dec, angle, scale, width, height, time;
	int parity, matched, found, stars;
	float index;
	// All twelve values must parse from a single line with the epoch fixed at 2000.
	ASSERT_EQ(sscanf(out.c_str(), "ra=%lf dec=%lf epoch=2000 angle=%lf scale=%lf parity=%d field_width=%lf field_height=%lf matched=%d found=%d stars=%d index=%f time=%lf", &ra,
				  &dec, &angle, &scale, &parity, &width, &height, &matched, &found, &stars, &index, &time),
		12)
		<< out;
	// RA is printed in hours: 30° is 2.
	EXPECT_NEAR(ra, 2, 0.01);
	EXPECT_NEAR(dec, -20, 0.01);
	EXPECT_NEAR(scale, 25, 0.05);
	EXPECT_EQ(parity, -1);
	EXPECT_EQ(index, 5);
	EXPECT_GE(matched, 6);
	// Output is exactly one line on success.
	EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
	out = run_command(tool + "'" + junk + "'" + folder + " 2>/dev/null", &status);
	// A solve failure exits with 1 and prints only the message.
	EXPECT_EQ(status, 1);
	EXPECT_EQ(out, "Unsupported image format\n");
	// The image was rendered with parity −1, so forcing parity 1 must fail.
	out = run_command(tool + "-p 1 -i 5 '" + image + "'" + folder + " 2>/dev/null", &status);
	EXPECT_EQ(status, 1);
	EXPECT_EQ(out, "Solution has the wrong parity\n");
	// Malformed arguments exit with 2, which tells usage errors apart from failed solves.
	for (const char *bad : { "-d x", "-p 2", "-i 0", "-c 1" }) {
		run_command(tool + bad + " '" + image + "'" + folder + " 2>/dev/null", &status);
		EXPECT_EQ(status, 2) << bad;
	}
}
