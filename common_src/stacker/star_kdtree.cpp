// Star kd-tree: nearest-star queries over one frame's star list.
#include <algorithm>
#include <cfloat>
#include <numeric>

#include "live_stacker.h"

// Nodes keep the input order, so a node index is also the index of the star passed in; an empty
// list leaves root at -1.
StarKdTree::StarKdTree(const std::vector<StarCentroid> &stars) {
	nodes.reserve(stars.size());
	for (const StarCentroid &star : stars)
		nodes.push_back({ star.x, star.y, star.weight, -1, -1 });
	std::vector<int32_t> index(nodes.size());
	std::iota(index.begin(), index.end(), 0);
	root = build(index, 0, (int)index.size(), 0);
}

// Splits at the median of the range on x at even depths and on y at odd ones, nth_element putting
// it at mid; returns -1 for an empty range.
int32_t StarKdTree::build(std::vector<int32_t> &index, int start, int end, int depth) {
	if (start >= end)
		return -1;
	const int mid = (start + end) / 2;
	const bool by_x = (depth & 1) == 0;
	std::nth_element(index.begin() + start, index.begin() + mid, index.begin() + end, [&](int32_t a, int32_t b) {
		return by_x ? nodes[a].x < nodes[b].x : nodes[a].y < nodes[b].y;
	});
	const int32_t node = index[mid];
	nodes[node].left = build(index, start, mid, depth + 1);
	nodes[node].right = build(index, mid + 1, end, depth + 1);
	return node;
}

// Descends the query's side first, then visits the other side only while the splitting line is
// closer than the best distance so far; the far side runs in the loop rather than by recursion.
void StarKdTree::nearest(int32_t node, float qx, float qy, int depth, int32_t &best, float &best_d2) const {
	while (node >= 0) {
		const StarKdNode &n = nodes[node];
		const float ddx = qx - n.x;
		const float ddy = qy - n.y;
		const float d2 = ddx * ddx + ddy * ddy;
		if (d2 < best_d2) {
			best_d2 = d2;
			best = node;
		}
		const float diff = (depth & 1) == 0 ? ddx : ddy;
		const int32_t near_side = diff >= 0 ? n.right : n.left;
		const int32_t far_side = diff >= 0 ? n.left : n.right;
		nearest(near_side, qx, qy, depth + 1, best, best_d2);
		if (far_side < 0 || !(best_d2 > diff * diff))
			return;
		node = far_side;
		depth++;
	}
}

int32_t StarKdTree::nearestStar(float qx, float qy) const {
	int32_t best = -1;
	float best_d2 = FLT_MAX;
	nearest(root, qx, qy, 0, best, best_d2);
	return best;
}
