// Grid image inspection on synthetic star fields and its selection steps.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

#include "image_inspector.h"
#include "star_field.h"

namespace {

// Each cell spans 80 pixels, so field_stars places a star at column * 80 plus an offset of about
// 20 or 60 to keep it inside its own cell.
const int kField = 400;   // 5 x 5 cells of 80 x 80 pixels

// Sigma of the stars of each ring index, and of the centre.
double ring_sigma(int ring) { return ring % 2 ? 1.6 : 1.0; }
// Differs from both ring sigmas (1.0 and 1.6) and from the 1.2 of plain cells, so the centre HFD
// can be checked on its own.
const double kCentreSigma = 1.3;

// Four stars in every cell; the stars of ring index 1 (top right) are
// elongated along x. stars_in(cell) may lower the count of one cell.
std::vector<SyntheticStar> field_stars(int sparse_cell = -1, int sparse_count = 4) {
	// This grid is used only to ask targetIndex and isCenterCell, so which cells get which star
	// sizes follows the numbering that CellsAndTargets pins down.
	InspectionSettings settings;
	GridAnalyzer grid(settings);
	std::vector<SyntheticStar> stars;
	for (int row = 0; row < 5; row++)
		for (int column = 0; column < 5; column++) {
			int ring = grid.targetIndex(column, row);
			// Sigma by cell kind: (2,0) is ring 0, giving 1.0; (4,0) is ring 1, made elongated on
			// the next line; (2,2) is the centre, giving 1.3; (1,1) gets targetIndex -1, giving
			// 1.2.
			double sigma = grid.isCenterCell(column, row) ? kCentreSigma : ring >= 0 ? ring_sigma(ring) : 1.2;
			// Only ring 1 gets unequal axes, 2.0 along x and 1.2 across; every other star is
			// round.
			double minor = ring == 1 ? 1.2 : sigma, major = ring == 1 ? 2.0 : sigma;
			// sparse_cell is row * 5 + column; for example, 22 is row 4, column 2, the
			// bottom-middle cell, which is ring index 4. The stars are taken from the first count
			// entries of the offsets table.
			int count = row * 5 + column == sparse_cell ? sparse_count : 4;
			// The fractional offsets keep centres off pixel centres. With sigma at most 2,
			// render_stars reaches only 6 * 2 + 2 = 14 pixels, so no star light crosses into a
			// neighbouring cell.
			const double offsets[4][2] = { { 20.3, 20.6 }, { 60.7, 21.2 }, { 19.6, 59.8 }, { 61.1, 60.4 } };
			// Each star has flux 40000, theta 0 and beta 0, so it is a Gaussian whose long axis
			// lies along +x.
			for (int k = 0; k < count; k++)
				stars.push_back({ column * 80 + offsets[k][0], row * 80 + offsets[k][1], 40000, major, minor });
		}
	return stars;
}

// The fixed seed makes every run reproducible. With gradient_y 0.5, the background climbs from 200
// on the top row to about 400 on the bottom row.
std::vector<double> field_samples(const std::vector<SyntheticStar> &stars, uint32_t seed = 3) {
	FieldSpec spec;
	spec.width = spec.height = kField;
	spec.background = 200;
	spec.gradient_y = 0.5;
	spec.poisson = true;
	spec.seed = seed;
	std::vector<double> field = render_stars(spec, stars);
	add_noise(spec, field);
	// Rounding makes F04 previews built from these samples hold the same integer values that a Y02
	// preview would.
	for (auto &v : field)
		v = std::round(v);
	return field;
}

// Builds an InspectedStar with only the fields that selection and merging look at. The defaults
// are an HFD of 2, a radius of 5 and cell 0.
InspectedStar star_at(double x, double y, double snr, double hfd = 2, double radius = 5, int cell = 0) {
	InspectedStar s;
	s.x = x;
	s.y = y;
	s.snr = snr;
	s.hfd = hfd;
	s.radius = radius;
	s.cellIndex = cell;
	return s;
}

}

// The expected order is the four corners clockwise from top left, then the top, right, bottom and
// left midpoints, then the centre. targetIndex instead numbers the ring clockwise from top middle,
// and gives -1 for the centre and for any non-target cell.
TEST(GridAnalyzer, CellsAndTargets) {
	InspectionSettings settings;
	GridAnalyzer grid(settings);
	auto targets = grid.targetCells();
	const std::pair<int, int> expected[9] = { { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 4 }, { 2, 0 }, { 4, 2 }, { 2, 4 }, { 0, 2 }, { 2, 2 } };
	ASSERT_EQ(targets.size(), 9u);
	for (int i = 0; i < 9; i++)
		EXPECT_EQ(targets[i], expected[i]) << i;
	const int ring_cells[8][2] = { { 2, 0 }, { 4, 0 }, { 4, 2 }, { 4, 4 }, { 2, 4 }, { 0, 4 }, { 0, 2 }, { 0, 0 } };
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(grid.targetIndex(ring_cells[i][0], ring_cells[i][1]), i);
	EXPECT_EQ(grid.targetIndex(2, 2), -1);
	EXPECT_EQ(grid.targetIndex(1, 1), -1);
	EXPECT_TRUE(grid.isCenterCell(2, 2));
	// A 1000 x 800 picture: cells of 200 x 160, the last ones reaching the edge.
	preview_image image(1000, 800, QImage::Format_Grayscale8);
	// The buffer holds 1000 * 800 zeroed 16-bit samples. Even a blank image is expected to yield
	// all nine target cells, each with cellIndex = row * 5 + column.
	std::shared_ptr<char> buffer((char *)calloc(1000 * 800, 2), free);
	image.set_raw(buffer, buffer.get(), 1000, 800, PIX_FMT_Y02);
	auto cells = grid.analyzeTargetCells(image);
	ASSERT_EQ(cells.size(), 9u);
	for (int i = 0; i < 9; i++)
		EXPECT_EQ(cells[i].cellIndex, expected[i].second * 5 + expected[i].first);
	// The centre comes last: 2 * 5 + 2 = 12.
	EXPECT_EQ(cells[8].cellIndex, 12);
}

TEST(GridAnalyzer, BackgroundMedianAndSpread) {
	// Samples 1..9 in a 3 x 3 image: median 5, MAD 2.
	uint16_t samples[9] = { 9, 1, 8, 2, 7, 3, 6, 4, 5 };
	preview_image image(3, 3, QImage::Format_Grayscale8);
	image.set_raw(std::shared_ptr<char>(), (char *)samples, 3, 3, PIX_FMT_Y02);
	InspectionSettings settings;
	GridAnalyzer grid(settings);
	// The bounds are inclusive: (0,0)-(2,2) covers all nine samples, while (0,0)-(2,1) covers the
	// first six. The spread is the MAD scaled by 1.4826 to a Gaussian sigma.
	auto odd = grid.estimateBackground(image, 0, 0, 2, 2);
	EXPECT_DOUBLE_EQ(odd.first, 5);
	EXPECT_DOUBLE_EQ(odd.second, 1.4826 * 2);
	// First two rows: 9 1 8 2 7 3, median (3 + 7) / 2 = 5, deviations 4 4 3 3 2 2 -> 3.
	auto even = grid.estimateBackground(image, 0, 0, 2, 1);
	EXPECT_DOUBLE_EQ(even.first, 5);
	EXPECT_DOUBLE_EQ(even.second, 1.4826 * 3);
}

TEST(GridAnalyzer, HfdClipTwoPassesAtMost) {
	InspectionSettings settings;
	GridAnalyzer grid(settings);
	std::vector<InspectedStar> stars;
	// The HFDs are 2.0, 2.1, 2.2, 2.0 and 6.0. The test expects 6.0 and 2.2 rejected, and nothing
	// more, even though 2.0, 2.1 and 2.0 still differ.
	for (double hfd : { 2.0, 2.1, 2.2, 2.0, 6.0 })
		stars.push_back(star_at(stars.size() * 20, 0, 50, hfd));
	std::vector<InspectedStar> used, rejected;
	grid.clipByHfd(stars, &used, &rejected);
	ASSERT_EQ(used.size(), 3u);
	ASSERT_EQ(rejected.size(), 2u);
	// The used stars keep their input order.
	EXPECT_EQ(used[0].hfd, 2.0);
	EXPECT_EQ(used[1].hfd, 2.1);
	EXPECT_EQ(used[2].hfd, 2.0);
	EXPECT_EQ(rejected[0].hfd, 2.2);
	EXPECT_EQ(rejected[1].hfd, 6.0);
	// Mean of the kept HFDs: (2.0 + 2.1 + 2.0) / 3 = 2.0333.
	EXPECT_NEAR((used[0].hfd + used[1].hfd + used[2].hfd) / 3, 2.0333, 1e-4);
	// Equal values have no spread: every star stays.
	std::vector<InspectedStar> equal(4, star_at(0, 0, 50, 3.0));
	// The output vectors still hold the earlier results. Expecting exactly 4 used stars and none
	// rejected shows that clipByHfd replaces their contents rather than appending.
	grid.clipByHfd(equal, &used, &rejected);
	EXPECT_EQ(used.size(), 4u);
	EXPECT_TRUE(rejected.empty());
}

TEST(GridAnalyzer, SelectionKeepsTheBetterOfCloseStars) {
	InspectionSettings settings;
	GridAnalyzer grid(settings);
	// The two stars 4 pixels apart are tried in both orders; the one with SNR 30 must win either
	// way.
	for (bool swapped : { false, true }) {
		std::vector<InspectedStar> candidates = { star_at(10, 10, 30), star_at(14, 10, 25) };
		if (swapped)
			std::swap(candidates[0], candidates[1]);
		candidates.push_back(star_at(40, 40, 10.0));   // not above the minimum
		candidates.push_back(star_at(60, 60, 50, 0));  // no HFD
		candidates.push_back(star_at(80, 80, 10.5));
		auto kept = grid.selectStars(candidates);
		ASSERT_EQ(kept.size(), 2u) << swapped;
		EXPECT_EQ(kept[0].snr, 30) << swapped;
		EXPECT_EQ(kept[0].x, 10) << swapped;
		EXPECT_EQ(kept[1].x, 80) << swapped;
	}
}

// Cell 4 comes before cell 9. Stars 8 pixels apart across the two cells are treated as one: the
// survivor takes the higher SNR star's position, SNR and HFD, but the earlier cell's index. The
// lone star at (300,300) passes through unchanged.
TEST(ImageInspector, MergeKeepsHigherSnrInTheEarlierCell) {
	CellStatistics a, b;
	a.usedStars = { star_at(100, 100, 20, 2, 5, 4), star_at(150, 100, 40, 2, 5, 4) };
	b.usedStars = { star_at(108, 100, 35, 3, 4, 9), star_at(158, 100, 30, 2, 4, 9), star_at(300, 300, 15, 2, 4, 9) };
	auto merged = ImageInspector::mergeDuplicates({ a, b });
	ASSERT_EQ(merged.size(), 3u);
	EXPECT_EQ(merged[0].x, 108);
	EXPECT_EQ(merged[0].snr, 35);
	EXPECT_EQ(merged[0].hfd, 3);
	EXPECT_EQ(merged[0].cellIndex, 4);
	EXPECT_EQ(merged[1].x, 150);
	EXPECT_EQ(merged[2].x, 300);
}

TEST(ImageInspector, GrayscaleIsTheSumOfTheChannels) {
	// PIX_FMT_RGB3 with 8-bit samples: 10 + 20 + 30 = 60 and 255 * 3 = 765. The WCS fields set
	// below must carry over to the grey image.
	preview_image rgb(2, 1, QImage::Format_RGB32);
	uint8_t samples[6] = { 10, 20, 30, 255, 255, 255 };
	rgb.set_raw(std::shared_ptr<char>(), (char *)samples, 2, 1, PIX_FMT_RGB3);
	rgb.m_wcs.ra = 12.5;
	rgb.m_wcs.scale = 0.001;
	auto gray = ImagePreprocessor::convertToFloat32Grayscale(rgb);
	ASSERT_TRUE(gray);
	EXPECT_EQ(gray->m_pix_format, PIX_FMT_F04);
	EXPECT_EQ(gray->width(), 2);
	EXPECT_EQ(gray->m_width, 2);
	EXPECT_EQ(((float *)gray->m_raw_data)[0], 60.0f);
	EXPECT_EQ(((float *)gray->m_raw_data)[1], 765.0f);
	EXPECT_EQ(gray->m_wcs.ra, 12.5);
	EXPECT_EQ(gray->m_wcs.scale, 0.001);
	// Raw samples narrower than the picture: the rest reads 0.
	preview_image wide(3, 1, QImage::Format_RGB32);
	float fsamples[6] = { 1, 2, 3, std::numeric_limits<float>::quiet_NaN(), 1, 1 };
	// The raw data is 2 pixels wide inside a 3-pixel picture. (1,2,3) sums to 6, the NaN channel
	// counts as 0 so (NaN,1,1) gives 2, and the third pixel has no raw sample, so it reads 0.
	wide.set_raw(std::shared_ptr<char>(), (char *)fsamples, 2, 1, PIX_FMT_RGBF);
	auto g2 = ImagePreprocessor::convertToFloat32Grayscale(wide);
	ASSERT_TRUE(g2);
	EXPECT_EQ(((float *)g2->m_raw_data)[0], 6.0f);
	EXPECT_EQ(((float *)g2->m_raw_data)[1], 2.0f);
	EXPECT_EQ(((float *)g2->m_raw_data)[2], 0.0f);
}

TEST(ImageInspector, FailureMessages) {
	ImageInspector inspector;
	// This preview has never had set_raw called, so it has no raw data.
	preview_image jpeg(40, 40, QImage::Format_RGB32);
	EXPECT_EQ(inspector.inspect(jpeg).message, "Image has no raw data");
	uint16_t samples[16] = {};
	// A default-constructed preview has no picture size, so even valid 4 x 4 samples are rejected.
	preview_image empty;
	empty.set_raw(std::shared_ptr<char>(), (char *)samples, 4, 4, PIX_FMT_Y02);
	EXPECT_EQ(inspector.inspect(empty).message, "Invalid image dimensions");
	// Here the picture is 40 x 40 but the samples are only 4 x 4, and the test expects this to be
	// rejected as well.
	preview_image mismatch(40, 40, QImage::Format_Grayscale8);
	mismatch.set_raw(std::shared_ptr<char>(), (char *)samples, 4, 4, PIX_FMT_Y02);
	InspectionResult r = inspector.inspect(mismatch);
	EXPECT_EQ(r.message, "Invalid image dimensions") << "mono samples smaller than the picture";
	EXPECT_TRUE(r.targetHfd.empty());
	// Blank sky: no stars anywhere.
	FieldSpec spec;
	// No stars: just background 100 with Poisson noise, which must end in the "not enough stars"
	// message with every result list empty.
	spec.width = spec.height = 100;
	spec.poisson = true;
	std::vector<double> sky = render_stars(spec, {});
	add_noise(spec, sky);
	r = inspector.inspect(make_mono_preview(sky, 100, 100, PIX_FMT_Y02));
	EXPECT_EQ(r.message, "Not enough usable stars detected");
	EXPECT_TRUE(r.starPositions.empty());
	EXPECT_TRUE(r.cellEccentricity.empty());
	EXPECT_EQ(r.centerHfd, 0);
}

TEST(ImageInspector, EveryTargetNeedsThreeStars) {
	ImageInspector inspector;
	// Three stars in the bottom-middle target pass; two fail the whole run.
	struct { int count; bool passes; } cases[] = { { 3, true }, { 2, false } };
	for (auto &c : cases) {
		std::vector<double> field = field_samples(field_stars(22, c.count));
		InspectionResult r = inspector.inspect(make_mono_preview(field, kField, kField, PIX_FMT_Y02));
		EXPECT_EQ(r.message.empty(), c.passes) << c.count << " " << r.message;
		if (c.passes)
			EXPECT_EQ(r.targetUsed[4], 3);
		else
			EXPECT_EQ(r.message, "Not enough usable stars detected");
	}
}

TEST(ImageInspector, FieldResult) {
	std::vector<SyntheticStar> stars = field_stars();
	std::vector<double> field = field_samples(stars);
	InspectionResult r = ImageInspector().inspect(make_mono_preview(field, kField, kField, PIX_FMT_Y02));
	ASSERT_TRUE(r.message.empty()) << r.message;
	ASSERT_EQ(r.targetHfd.size(), 8u);
	ASSERT_EQ(r.cellEccentricity.size(), 25u);
	ASSERT_EQ(r.cellOrientation.size(), 25u);
	// The HFD of each ring follows its stars.
	for (int i = 0; i < 8; i++) {
		// Ring 1 is skipped because its stars are elongated, so the round-star HFD formula does
		// not describe them.
		if (i == 1)
			continue;
		// The analytic Gaussian HFD is 2 * sigma * sqrt(2 ln 2), about 2.355 * sigma: 2.35 for
		// sigma 1.0 and 3.77 for sigma 1.6.
		SyntheticStar s { 0, 0, 1, ring_sigma(i), ring_sigma(i) };
		EXPECT_NEAR(r.targetHfd[i] / analytic_hfd(s), 1, 0.2) << i;
		// Each even ring (sigma 1.0) must measure more than 0.4 below the next ring (sigma 1.6).
		// Ring 0 is compared with ring 3, because ring 1 is elongated.
		if (i % 2 == 0) {
			EXPECT_LT(r.targetHfd[i] + 0.4, r.targetHfd[i == 0 ? 3 : i + 1]) << i;
		}
	}
	// With sigma 1.3, the expected centre HFD is about 3.06.
	SyntheticStar centre { 0, 0, 1, kCentreSigma, kCentreSigma };
	EXPECT_NEAR(r.centerHfd / analytic_hfd(centre), 1, 0.2);
	// Shape: the top-right cell (index 4) holds stars elongated along x.
	EXPECT_NEAR(r.cellEccentricity[4], 0.92, 0.05);
	EXPECT_NEAR(r.cellOrientation[4], 90, 3);
	for (int index : { 0, 2, 10, 12, 14, 20, 22, 24 })
		EXPECT_LT(r.cellEccentricity[index], 0.35) << index;
	// Cells that are not targets still get an entry in the 25-cell list, holding 0.
	for (int index : { 1, 3, 5, 6, 7 })
		EXPECT_EQ(r.cellEccentricity[index], 0) << "not a target " << index;
	// Counts agree with the merged list, and every merged star is a real one.
	int used = r.centerUsed;
	for (int i = 0; i < 8; i++) {
		EXPECT_EQ(r.targetFound[i], 4) << i;
		EXPECT_EQ(r.targetDropped[i], r.targetFound[i] - r.targetUsed[i]) << i;
		used += r.targetUsed[i];
	}
	EXPECT_EQ(r.centerFound, 4);
	EXPECT_EQ((size_t)used, r.starPositions.size());
	ASSERT_EQ(r.starRadii.size(), r.starPositions.size());
	for (size_t k = 0; k < r.starPositions.size(); k++) {
		double best = 1e9;
		for (auto &s : stars)
			best = std::min(best, hypot(s.x - r.starPositions[k].x(), s.y - r.starPositions[k].y()));
		EXPECT_LT(best, 0.2) << k;
		EXPECT_GT(r.starRadii[k], 2) << k;
	}
	// 36 is 9 inspected cells times 4 stars each.
	EXPECT_TRUE(r.unmatchedPositions.size() <= 8 * 4 + 4);
	// Another grid through the second form.
	InspectionResult small = ImageInspector().inspect(make_mono_preview(field, kField, kField, PIX_FMT_Y02), 3, 3, 5);
	EXPECT_EQ(small.cellEccentricity.size(), 9u);
}

// A colour image is analysed as R + G + B: the same as a float image of the sums.
TEST(ImageInspector, ColourImagesAsTheirChannelSum) {
	std::vector<double> field = field_samples(field_stars());
	size_t n = field.size();
	std::shared_ptr<char> buffer((char *)calloc(n * 3, 2), free);
	std::vector<double> sums(n);
	uint16_t *rgb = (uint16_t *)buffer.get();
	// Each channel is truncated on its own, and sums is built from the truncated values, so the
	// F04 image holds exactly the channel sums the colour path should form.
	for (size_t i = 0; i < n; i++) {
		rgb[3 * i] = (uint16_t)(field[i] * 0.2);
		rgb[3 * i + 1] = (uint16_t)(field[i] * 0.5);
		rgb[3 * i + 2] = (uint16_t)(field[i] * 0.3);
		sums[i] = (double)rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2];
	}
	preview_image colour(kField, kField, QImage::Format_RGB32);
	colour.set_raw(buffer, buffer.get(), kField, kField, PIX_FMT_RGB4);
	InspectionResult a = ImageInspector().inspect(colour);
	InspectionResult b = ImageInspector().inspect(make_mono_preview(sums, kField, kField, PIX_FMT_F04));
	ASSERT_TRUE(a.message.empty()) << a.message;
	EXPECT_EQ(a.starPositions, b.starPositions);
	EXPECT_EQ(a.targetHfd, b.targetHfd);
}

// Non-finite float samples read as 0: the background and the stars come out
// as with zeros in their place.
TEST(ImageInspector, NonFiniteSamplesReadAsZero) {
	std::vector<double> field = field_samples(field_stars());
	std::vector<double> zeroed = field, poisoned = field;
	const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
	// Every 997th sample from index 7 onward is replaced, cycling through NaN, +inf and -inf.
	for (size_t i = 7, k = 0; i < field.size(); i += 997, k++) {
		zeroed[i] = 0;
		poisoned[i] = bad[k % 3];
	}
	// Scaling by 1 / 65535 puts the float samples in the 0 to 1 range. The two runs may differ
	// only in the replaced samples, so every result must match exactly.
	InspectionResult a = ImageInspector().inspect(make_mono_preview(zeroed, kField, kField, PIX_FMT_F04, 1 / 65535.0));
	InspectionResult b = ImageInspector().inspect(make_mono_preview(poisoned, kField, kField, PIX_FMT_F04, 1 / 65535.0));
	ASSERT_TRUE(a.message.empty()) << a.message;
	EXPECT_EQ(b.message, a.message);
	EXPECT_EQ(b.starPositions, a.starPositions);
	EXPECT_EQ(b.targetHfd, a.targetHfd);
}
