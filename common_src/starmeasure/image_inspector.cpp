// Image inspection: checks and prepares the image, runs the grid analysis,
// merges the stars found by several cells and builds the result.
#include <stdlib.h>
#include <algorithm>
#include <cmath>

#include "image_inspector.h"
#include "sample_read.h"

namespace {

// True only for the four interleaved three-sample colour formats; prepareImage converts only these
// to a float grayscale picture.
bool is_interleaved_colour(uint32_t pixel_format) {
	return pixel_format == PIX_FMT_RGB3 || pixel_format == PIX_FMT_RGB4 || pixel_format == PIX_FMT_RGB8 || pixel_format == PIX_FMT_RGBF;
}

// The four mono formats are analysed as they are, so validateImage also checks that their raw size
// equals the picture size.
bool is_mono(uint32_t pixel_format) {
	return pixel_format == PIX_FMT_Y01 || pixel_format == PIX_FMT_Y02 || pixel_format == PIX_FMT_Y04 || pixel_format == PIX_FMT_F04;
}

// Writes R + G + B of each source pixel to out (width x height of the picture);
// pixels beyond the raw samples are 0.
template <typename T>
void sum_channels(const preview_image &image, float *out, int width, int height) {
	const T *samples = (const T *)image.m_raw_data;
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			double v = 0;
			if (x < image.m_width && y < image.m_height) {
				// Samples are stored as R, G, B triples in row order, so pixel (x, y) starts at
				// sample (y × m_width + x) × 3. For example, with m_width 100, pixel (2, 1) starts
				// at sample 306. The 64-bit product keeps large images from overflowing int.
				const T *pixel = samples + ((int64_t)y * image.m_width + x) * 3;
				v = to_double(pixel[0]) + to_double(pixel[1]) + to_double(pixel[2]);
			}
			// The output stride is the picture width, not m_width, so output pixels that lie
			// beyond the raw samples are still written.
			out[(size_t)y * width + x] = (float)v;
		}
}

double distance(const InspectedStar &a, const InspectedStar &b) {
	return hypot(a.x - b.x, a.y - b.y);
}

}

std::unique_ptr<preview_image> ImagePreprocessor::convertToFloat32Grayscale(const preview_image &image) {
	int width = image.width(), height = image.height();
	// This Grayscale8 picture only carries the size. The float samples are attached to it below
	// through set_raw.
	std::unique_ptr<preview_image> gray(new preview_image(width, height, QImage::Format_Grayscale8));
	// A null picture for a non-empty size means the allocation failed. A zero size is let through.
	if (gray->isNull() && width > 0 && height > 0)
		return nullptr;
	// The extra byte keeps the request above zero bytes when width or height is 0.
	float *block = (float *)malloc((size_t)width * (size_t)height * sizeof(float) + 1);
	if (!block)
		return nullptr;
	// buffer owns the block with free as its deleter, so the samples are released when the last
	// copy of buffer goes.
	std::shared_ptr<char> buffer((char *)block, free);
	switch (image.m_pix_format) {
		case PIX_FMT_RGB3: sum_channels<uint8_t>(image, block, width, height); break;
		case PIX_FMT_RGB4: sum_channels<uint16_t>(image, block, width, height); break;
		case PIX_FMT_RGB8: sum_channels<uint32_t>(image, block, width, height); break;
		case PIX_FMT_RGBF: sum_channels<float>(image, block, width, height); break;
		// Any format other than the four colour ones gives an all-zero picture.
		default: std::fill(block, block + (size_t)width * height, 0.0f); break;
	}
	gray->set_raw(buffer, (char *)block, width, height, PIX_FMT_F04);
	gray->m_wcs = image.m_wcs;
	return gray;
}

// Stops at the first failing check and writes its reason to message, which must not be null.
bool ImageInspector::validateImage(const preview_image &image, std::string *message) {
	if (!image.m_raw_data) {
		*message = "Image has no raw data";
		return false;
	}
	if (image.width() < 1 || image.height() < 1) {
		*message = "Invalid image dimensions";
		return false;
	}
	// Mono samples are read with the picture's size: it must be theirs.
	if (is_mono(image.m_pix_format) && (image.m_width != image.width() || image.m_height != image.height())) {
		*message = "Invalid image dimensions";
		return false;
	}
	return true;
}

const preview_image *ImageInspector::prepareImage(const preview_image &image, std::unique_ptr<preview_image> *holder, std::string *message) {
	// Colour images are summed into a new F04 picture owned by *holder, and the caller must keep
	// holder alive while it uses the returned pointer. Every other format is analysed in place.
	if (image.m_width > 0 && image.m_height > 0 && is_interleaved_colour(image.m_pix_format)) {
		*holder = ImagePreprocessor::convertToFloat32Grayscale(image);
		if (!*holder) {
			*message = "Failed to allocate memory for grayscale preview";
			return nullptr;
		}
		return holder->get();
	}
	return &image;
}

std::vector<InspectedStar> ImageInspector::mergeDuplicates(const std::vector<CellStatistics> &cells) {
	std::vector<InspectedStar> merged;
	for (auto &cell : cells)
		for (auto &star : cell.usedStars) {
			// Two stars are one when their circles touch or overlap. For example, radii 3 and 2
			// give a reach of 5, so a distance of 4.5 merges them. When both radii are 0, stars
			// never merge.
			auto twin = std::find_if(merged.begin(), merged.end(), [&](const InspectedStar &m) {
				double reach = m.radius + star.radius;
				return reach > 0 && distance(m, star) <= reach;
			});
			if (twin == merged.end()) {
				merged.push_back(star);
			} else if (star.snr > twin->snr) {
				int32_t cell_index = twin->cellIndex;
				*twin = star;
				twin->cellIndex = cell_index;
			}
		}
	return merged;
}

InspectionResult ImageInspector::inspect(const preview_image &image) const {
	InspectionResult result;
	if (!validateImage(image, &result.message))
		return result;
	std::unique_ptr<preview_image> holder;
	const preview_image *analysed = prepareImage(image, &holder, &result.message);
	if (!analysed)
		return result;
	GridAnalyzer analyzer(m_settings);
	std::vector<CellStatistics> cells = analyzer.analyzeTargetCells(*analysed);
	std::vector<InspectedStar> merged = mergeDuplicates(cells);
	int C = analyzer.columns(), R = analyzer.rows();
	// per_cell counts merged stars by cell index; indices outside the C × R grid are not counted.
	std::vector<int> per_cell((size_t)C * R, 0);
	for (auto &star : merged)
		if (star.cellIndex >= 0 && star.cellIndex < C * R)
			per_cell[star.cellIndex]++;
	for (auto &target : analyzer.targetCells())
		if (per_cell[(size_t)target.second * C + target.first] < 3) {
			result.message = "Not enough usable stars detected";
			return result;
		}
	return buildResult(cells, merged);
}

InspectionResult ImageInspector::inspect(const preview_image &image, int gridColumns, int gridRows, double minSnr) const {
	// Only the grid and the SNR minimum change; the other settings are copied from this inspector,
	// which is itself left unchanged.
	InspectionSettings settings = m_settings;
	settings.gridColumns = gridColumns;
	settings.gridRows = gridRows;
	settings.minSnr = minSnr;
	return ImageInspector(settings).inspect(image);
}

InspectionResult ImageInspector::buildResult(const std::vector<CellStatistics> &cells, const std::vector<InspectedStar> &merged) const {
	GridAnalyzer analyzer(m_settings);
	int C = analyzer.columns(), R = analyzer.rows();
	size_t count = (size_t)C * R;
	InspectionResult result;
	// Outer targets occupy the 8 ring slots, and the centre is reported in its own fields.
	result.targetHfd.assign(8, 0);
	result.targetFound.assign(8, 0);
	result.targetUsed.assign(8, 0);
	result.targetDropped.assign(8, 0);
	result.cellEccentricity.assign(count, 0);
	result.cellOrientation.assign(count, 0);
	for (auto &cell : cells)
		if (cell.cellIndex >= 0 && (size_t)cell.cellIndex < count) {
			result.cellEccentricity[cell.cellIndex] = cell.meanEccentricity;
			result.cellOrientation[cell.cellIndex] = cell.orientation;
		}
	std::vector<int32_t> used(count, 0), found(count, 0);
	for (auto &star : merged) {
		result.starPositions.emplace_back(star.x, star.y);
		result.starRadii.push_back(star.radius);
		if (star.cellIndex >= 0 && (size_t)star.cellIndex < count)
			used[star.cellIndex]++;
	}
	// found counts every used and rejected star of each cell, while used counts the merged stars.
	// So a cell with f = 7 and u = 5 reports dropped = 2. Dropped never goes below 0, because
	// merging can move stars between cells.
	for (auto &cell : cells)
		for (auto *list : { &cell.usedStars, &cell.rejectedStars })
			for (auto &star : *list) {
				if (star.cellIndex >= 0 && (size_t)star.cellIndex < count)
					found[star.cellIndex]++;
				// A star also matches a merged star within 1 pixel, so stars with radius 0 still
				// match their own merged copy.
				bool matched = std::any_of(merged.begin(), merged.end(), [&](const InspectedStar &m) {
					double reach = m.radius + star.radius, d = distance(m, star);
					return (reach > 0 && d <= reach) || d <= 1;
				});
				if (!matched)
					result.unmatchedPositions.emplace_back(star.x, star.y);
			}
	for (auto &cell : cells) {
		if (cell.cellIndex < 0 || (size_t)cell.cellIndex >= count)
			continue;
		// Cell indices run in row order. For example, with C = 5, index 12 is column 2, row 2.
		int column = cell.cellIndex % C, row = cell.cellIndex / C;
		int32_t f = found[cell.cellIndex], u = used[cell.cellIndex], dropped = std::max(0, f - u);
		if (analyzer.isCenterCell(column, row)) {
			result.centerHfd = cell.meanHfd;
			result.centerFound = f;
			result.centerUsed = u;
			result.centerDropped = dropped;
			continue;
		}
		// Cells that are neither the centre nor a ring target are skipped.
		int ring = analyzer.targetIndex(column, row);
		if (ring < 0)
			continue;
		result.targetHfd[ring] = cell.meanHfd;
		result.targetFound[ring] = f;
		result.targetUsed[ring] = u;
		result.targetDropped[ring] = dropped;
	}
	return result;
}
