// Grid image inspection: divides an image into a grid, measures the stars of
// nine target cells (corners, edge midpoints, centre) in parallel and reports
// per cell the mean HFD, star counts, mean eccentricity and orientation, plus
// every star it used. Keeps no state between runs; any thread may call it.
#ifndef ZEL_IMAGE_INSPECTOR_H
#define ZEL_IMAGE_INSPECTOR_H

#include <stdint.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <QPointF>

#include "image_preview.h"

struct InspectionSettings {
	int32_t gridColumns = 5;
	int32_t gridRows = 5;
	double minSnr = 10.0;         // a star counts only above this SNR
	double detectionSigma = 4.0;  // candidates lie above median + this x sigma
	double clipSigma = 1.5;       // HFD outlier clip, in standard deviations
	double duplicateRadius = 5.0; // stars of one cell this close are one star
	int32_t searchMargin = 8;     // added round a cell for background and search
	int32_t acceptMargin = 8;     // round a cell, where a measured centre may lie
};

// One measured star.
struct InspectedStar {
	double x = 0;
	double y = 0;
	double hfd = 0;
	double radius = 0;
	double snr = 0;
	double mxx = 0;
	double myy = 0;
	double mxy = 0;
	double eccentricity = 0;
	int32_t cellIndex = 0;
};

// The outcome of one target cell.
struct CellStatistics {
	int32_t cellIndex = 0;
	double meanHfd = 0;
	double meanEccentricity = 0;
	double orientation = 0;
	uint32_t starCount = 0;
	uint32_t usedCount = 0;
	uint32_t rejectedCount = 0;
	std::vector<InspectedStar> usedStars;
	std::vector<InspectedStar> rejectedStars;
};

// The outcome of one inspection. On failure only message is set.
struct InspectionResult {
	std::vector<double> targetHfd;       // 8, by ring index
	double centerHfd = 0;
	int32_t centerFound = 0;
	int32_t centerUsed = 0;
	int32_t centerDropped = 0;
	std::vector<int32_t> targetFound;    // 8, by ring index
	std::vector<int32_t> targetUsed;
	std::vector<int32_t> targetDropped;
	std::vector<QPointF> starPositions;  // merged stars, image pixels
	std::vector<double> starRadii;
	std::vector<QPointF> unmatchedPositions;
	std::vector<double> cellEccentricity; // per cell index
	std::vector<double> cellOrientation;  // per cell index, degrees
	std::string message;
};

class ImagePreprocessor {
public:
	// A new "F04 " preview whose samples are R + G + B of an interleaved
	// colour image ("RGB3", "RGB4", "RGB8", "RGBF"); null when out of memory.
	static std::unique_ptr<preview_image> convertToFloat32Grayscale(const preview_image &image);
};

// Analyses the target cells of a mono image; holds only the settings.
class GridAnalyzer {
public:
	explicit GridAnalyzer(const InspectionSettings &settings) : m_settings(settings) {}

	// One CellStatistics per target cell, in target order.
	std::vector<CellStatistics> analyzeTargetCells(const preview_image &image) const;

	// The nine (column, row) targets: four corners, four edge midpoints, centre last.
	std::vector<std::pair<int, int>> targetCells() const;
	// Ring index 0..7 (clockwise from top middle) of an outer target, else -1.
	int targetIndex(int column, int row) const;
	bool isCenterCell(int column, int row) const;
	int columns() const { return m_settings.gridColumns > 1 ? m_settings.gridColumns : 1; }
	int rows() const { return m_settings.gridRows > 1 ? m_settings.gridRows : 1; }

	CellStatistics measureCell(const preview_image &image, int column, int row, int cellW, int cellH, int C, int R) const;
	// Median and 1.4826 x MAD of the samples of the rectangle (ends included).
	std::pair<double, double> estimateBackground(const preview_image &image, int x0, int y0, int x1, int y1) const;
	// Measured candidates of a cell, in search order.
	std::vector<InspectedStar> findCellStars(const preview_image &image, int x0, int x1, int y0, int y1, int cellIndex) const;
	// SNR minimum and duplicate removal, in search order.
	std::vector<InspectedStar> selectStars(const std::vector<InspectedStar> &candidates) const;
	// Splits stars into used and rejected by at most two HFD clipping passes.
	void clipByHfd(const std::vector<InspectedStar> &stars, std::vector<InspectedStar> *used, std::vector<InspectedStar> *rejected) const;
	// SNR-weighted mean eccentricity and orientation (degrees, 0..180).
	static void averageShape(const std::vector<InspectedStar> &stars, double *eccentricity, double *orientation);

private:
	const InspectionSettings &m_settings;
};

class ImageInspector {
public:
	ImageInspector() = default;
	explicit ImageInspector(const InspectionSettings &settings) : m_settings(settings) {}

	// Inspects image, which must stay alive and unchanged during the call.
	InspectionResult inspect(const preview_image &image) const;
	// The same with another grid and SNR minimum.
	InspectionResult inspect(const preview_image &image, int gridColumns, int gridRows, double minSnr) const;

	const InspectionSettings &settings() const { return m_settings; }

	// Pieces of inspect.
	static bool validateImage(const preview_image &image, std::string *message);
	static const preview_image *prepareImage(const preview_image &image, std::unique_ptr<preview_image> *holder, std::string *message);
	static std::vector<InspectedStar> mergeDuplicates(const std::vector<CellStatistics> &cells);
	InspectionResult buildResult(const std::vector<CellStatistics> &cells, const std::vector<InspectedStar> &merged) const;

private:
	InspectionSettings m_settings;
};

#endif
