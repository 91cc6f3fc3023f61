// Live stacking: the stacker object, star detection on a half-size luminance
// map, the star kd-tree, star matching (affine fit and shift estimators) and the
// resampled accumulation of frames into a double-precision running sum.
#ifndef ZEL_LIVE_STACKER_H
#define ZEL_LIVE_STACKER_H

#include <stdint.h>
#include <vector>

class preview_image;

// One detected star: centroid in frame pixels (integer positions are pixel
// centres) and its summed above-mean luminance. Lists are brightest first.
struct StarCentroid {
	float x;
	float y;
	float weight;
};

// Maps a reference pixel (x, y) into a frame about the image centre (cx, cy):
// X = t0 (x - cx) + t1 (y - cy) + cx + t2, Y = t3 (x - cx) + t4 (y - cy) + cy + t5.
struct AlignTransform {
	double t0 = 1, t1 = 0, t2 = 0, t3 = 0, t4 = 1, t5 = 0;
};

// A matched pair: reference position, then frame position.
struct StarPair {
	float rx;
	float ry;
	float fx;
	float fy;
};

// One star in the kd-tree; children are node indices, -1 for none.
struct StarKdNode {
	float x;
	float y;
	float weight;
	int32_t left;
	int32_t right;
};

// Two-dimensional kd-tree over a star list (x at even depths, y at odd ones)
// answering which star lies nearest to a position. Node k is star k of the list.
class StarKdTree {
public:
	explicit StarKdTree(const std::vector<StarCentroid> &stars);

	// Builds the subtree over index[start, end) and returns its root, -1 when empty.
	int32_t build(std::vector<int32_t> &index, int start, int end, int depth);
	// Searches below node, updating best and best_d2 when a nearer star is found.
	void nearest(int32_t node, float qx, float qy, int depth, int32_t &best, float &best_d2) const;
	// Index of the star nearest to (qx, qy), -1 only for an empty tree.
	int32_t nearestStar(float qx, float qy) const;

	std::vector<StarKdNode> nodes;
	int32_t root = -1;
};

// Rotation angle (radians) and shift about (cx, cy) that best carry the
// reference positions of the pairs onto the frame positions; writes nothing for
// fewer than 3 pairs.
void estimateRigid(double cx, double cy, const std::vector<StarPair> &pairs, double &angle, double &tx, double &ty);
// Least-squares affine fit of the pairs about (cx, cy). False (out untouched)
// for fewer than 15 pairs, reference stars spread over less than 0.4 of the
// frame on either axis, or a near-singular set.
bool fitAffine(double cx, double cy, int width, int height, const std::vector<StarPair> &pairs, AlignTransform &out);
// Number of pairs whose residual under t is within tolerance on both axes.
int countInliers(const std::vector<StarPair> &pairs, double cx, double cy, const AlignTransform &t, double tolerance);

// Aligns frames of one camera to the first by their stars and keeps the sum of
// the resampled frames. Used from one thread at a time; no lock.
class LiveStacker {
public:
	LiveStacker();
	LiveStacker(const LiveStacker &) = delete;
	LiveStacker &operator=(const LiveStacker &) = delete;

	// Adds a frame (aligned to the reference when align is set). False, with
	// nothing changed, for a frame without samples, of another format or size.
	bool addImage(preview_image *image, bool align);
	// The mean of the frames as a new float preview owned by the caller, null when empty.
	preview_image *currentStack() const;
	// Back to empty; the modes stay.
	void reset();

	// Star detection: the mean-free luminance map averaged over factor x factor
	// blocks, and up to 100 stars of a frame, brightest first.
	std::vector<float> buildLuminanceMap(const preview_image *image, int factor) const;
	std::vector<StarCentroid> detectStars(const preview_image *image) const;

	// Alignment against referenceStars; see the estimators' sources.
	int fitToReference(const std::vector<StarCentroid> &stars, AlignTransform &out) const;
	bool estimateAffine(const std::vector<StarCentroid> &stars, AlignTransform &out) const;
	bool estimateTranslation(double &dx, double &dy, const std::vector<StarCentroid> &stars) const;
	bool voteTranslation(double &dx, double &dy, const std::vector<StarCentroid> &stars) const;
	bool nearestTranslation(double &dx, double &dy, const std::vector<StarCentroid> &stars) const;

	// Resamples the frame through t and adds it into the accumulator.
	void accumulate(const preview_image *image, const AlignTransform &t);

	std::vector<double> accumulator;          // width x height x channels running sums
	std::vector<StarCentroid> referenceStars; // stars of the reference frame
	int32_t alignMode;                        // 3 affine, 1 vote, 2 median shift, else nearest within 50 px
	int32_t interpolationMode;                // 0 nearest, 1 bilinear, else bicubic
	int32_t width;
	int32_t height;
	int32_t channels;
	uint32_t pixelFormat;
	int32_t frameCount;
};

#endif
