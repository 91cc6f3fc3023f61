// What the plate solver window asks of the catalogue overlay drawn on a solved
// image. The window owns one and rebuilds it whenever the shown solution or
// image changes; without one nothing is drawn and both counts are 0.
#ifndef ZEL_SOLUTION_OVERLAY_H
#define ZEL_SOLUTION_OVERLAY_H

class preview_image;

class SolutionOverlay {
public:
	virtual ~SolutionOverlay() = default;
	// Removes every item drawn.
	virtual void clear() = 0;
	// Draws the objects of the image's field from its WCS block; jnow picks the
	// catalogue positions of the current epoch. Counts what it drew.
	virtual void build(const preview_image &image, bool jnow, bool deep_sky, bool stars, int *deep_sky_count, int *star_count) = 0;
	// Places the labels again for the current zoom.
	virtual void layout_labels() = 0;
};

#endif
