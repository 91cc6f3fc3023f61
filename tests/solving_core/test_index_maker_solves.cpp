// Index files from the index maker and from the band-scan maker it replaced
// solve rendered fields alike: the same solution or the same failure.
#include "pipeline_fixture.h"
#include "reference_index_maker.h"

#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>

using namespace pipeline_test;
using namespace solver_test;

namespace {

// Matches the choice made in the Skies constructor, so both makers here get the options the
// fixture used.
IndexMakerOptions options_for(float scale) {
	IndexMakerOptions o;
	if (scale == 20)
		o.quad_stars = 10;    // as the pipeline's own skies
	return o;
}

// The three skies' index files made by the band-scan maker into old and by the
// index maker, on three threads, into new.
void make_both(const std::string &old_folder, const std::string &new_folder) {
	for (const Sky &sky : skies().skies) {
		SolverCatalog catalog;
		std::string error;
		char path[INDIGO_SOLVER_PATH_SIZE];
		// The band-scan maker fills a catalogue in memory, which the solver's own writer then
		// saves under the standard file name; the index maker writes its file directly.
		ASSERT_TRUE(reference_make_catalog(sky.stars, sky.scale, options_for(sky.scale), &catalog, &error)) << error;
		ASSERT_TRUE(indigo_solver_index_file_name(path, sizeof(path), old_folder.c_str(), sky.scale));
		ASSERT_TRUE(indigo_solver_write_index(path, &catalog));
		indigo_solver_free_catalog(&catalog);
		IndexMakerOptions o = options_for(sky.scale);
		o.threads = 3;
		ASSERT_TRUE(toolkit_make_index_files(sky.stars, new_folder.c_str(), { sky.scale }, o, &error)) << error;
		char made[INDIGO_SOLVER_PATH_SIZE];
		ASSERT_TRUE(indigo_solver_index_file_name(made, sizeof(made), new_folder.c_str(), sky.scale));
		// The two files must agree byte for byte. An EXPECT, rather than an ASSERT, lets the
		// remaining skies still be checked.
		EXPECT_TRUE(read_file(path) == read_file(made)) << sky.name << ": the files differ";
	}
}

// Always offers all three index scales with the .fits extension, a fresh cache and no abort flag,
// so two calls differ only in the folder.
SolverSolveResult solve_in(const std::string &folder, const std::vector<uint8_t> &bytes, const SolverHints &hints) {
	const float scales[] = { 1, 5, 20 };
	SolverIndexCache cache = {};
	SolverContext context = { folder.c_str(), &cache, nullptr };
	SolverSolveResult result;
	indigo_solver_run_solve(bytes.data(), bytes.size(), ".fits", &hints, scales, 3, &context, &result);
	indigo_solver_unload_index(&cache);
	return result;
}

// Exact equality, floats included: the same index contents must drive the solver to the same bits,
// not merely to close values.
void expect_same_result(const SolverSolveResult &a, const SolverSolveResult &b, const std::string &name) {
	EXPECT_EQ(a.solved, b.solved) << name;
	EXPECT_STREQ(a.message, b.message) << name;
	EXPECT_EQ(a.star_count, b.star_count) << name;
	EXPECT_EQ(a.stage_count, b.stage_count) << name;
	const SolverSolution &s = a.solution, &t = b.solution;
	EXPECT_EQ(s.ra, t.ra) << name;
	EXPECT_EQ(s.dec, t.dec) << name;
	EXPECT_EQ(s.angle, t.angle) << name;
	EXPECT_EQ(s.scale, t.scale) << name;
	EXPECT_EQ(s.parity, t.parity) << name;
	EXPECT_EQ(s.index_scale, t.index_scale) << name;
	EXPECT_EQ(s.field_width, t.field_width) << name;
	EXPECT_EQ(s.field_height, t.field_height) << name;
	EXPECT_EQ(s.j2000_ra, t.j2000_ra) << name;
	EXPECT_EQ(s.j2000_dec, t.j2000_dec) << name;
}

}

TEST(IndexMakerSolves, RenderedFieldsSolveAlikeWithOldAndNewFiles) {
	ScratchDir dir;
	std::string old_folder = dir.file("old"), new_folder = dir.file("new");
	ASSERT_EQ(mkdir(old_folder.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(new_folder.c_str(), 0755), 0);
	make_both(old_folder, new_folder);
	// An ASSERT inside make_both returns only from make_both, so the test has to stop here itself.
	if (HasFatalFailure())
		return;
	// Same centre and radius as the 1 degree sky but a different seed, so the last case, rendered
	// from these stars, must fail.
	SyntheticSkyOptions elsewhere;
	elsewhere.seed = 977;
	elsewhere.count = 20000;
	elsewhere.mag_min = 3;
	elsewhere.mag_max = 13;
	elsewhere.ra = 150;
	elsewhere.dec = 40;
	elsewhere.radius = 5;
	std::vector<ToolStar> random_sky = toolkit_synthetic_sky(elsewhere);
	struct Case {
		float index;
		double ra, dec, angle;
		int parity;
		double arcsec;
		int width, height;
		bool hinted, of_the_sky;
	} cases[] = {
		{ 1, 150.3, 40.2, 10, 1, 5.4, 1200, 800, false, true },
		{ 1, 149.5, 41.0, 100, -1, 5.4, 1200, 800, true, true },
		{ 5, 30.0, -20.0, 45, 1, 25, 1000, 700, false, true },
		{ 5, 25.0, -12.0, 225, -1, 25, 1000, 700, true, true },
		{ 20, 250.0, 60.0, 135, 1, 100, 900, 600, false, true },
		{ 1, 150.0, 40.0, 20, 1, 5.4, 800, 600, false, false },
	};
	int solved = 0;
	for (auto &c : cases) {
		const Sky &sky = skies().by_scale(c.index);
		FieldOptions field = field_of(sky, c.ra, c.dec, c.angle, c.parity, c.arcsec, c.width, c.height);
		std::vector<uint8_t> bytes = render_file(c.of_the_sky ? sky.stars : random_sky, field, FITS16);
		ASSERT_FALSE(bytes.empty());
		SolverHints hints = no_hints();
		if (c.hinted) {
			// The hints sit off the true centre. RA is in hours (degrees / 15) and half a degree
			// higher, so 149.5 gives 10 hours. Dec is 0.3 degree lower, the radius is 2 degrees,
			// and the scale is 2 % too large in degrees per pixel (5.4 arcsec gives 0.00153).
			hints.ra = (c.ra + 0.5) / 15;
			hints.dec = c.dec - 0.3;
			hints.radius = 2;
			hints.scale = c.arcsec / 3600 * 1.02;
		}
		std::string name = std::string(sky.name) + ", angle " + std::to_string((int)c.angle) + (c.of_the_sky ? "" : ", another sky");
		SolverSolveResult with_old = solve_in(old_folder, bytes, hints), with_new = solve_in(new_folder, bytes, hints);
		expect_same_result(with_old, with_new, name);
		// A field must solve exactly when it was rendered from its own sky.
		EXPECT_EQ(with_new.solved, c.of_the_sky) << name << ": " << with_new.message;
		if (with_new.solved) {
			solved++;
			double ra, dec;
			field_sky(field, (c.width - 1) * 0.5, (c.height - 1) * 0.5, &ra, &dec);
			// The expected centre is the sky position of the central pixel, and Dec must agree to
			// one pixel expressed in degrees.
			EXPECT_NEAR(with_new.solution.dec, dec, c.arcsec / 3600) << name;
			// A tolerance of 0 demands exactly the index scale the case was built for.
			EXPECT_NEAR(with_new.solution.index_scale, c.index, 0) << name;
		}
	}
	// Five of the six cases render their own sky, so all five must have solved.
	EXPECT_EQ(solved, 5);
}
