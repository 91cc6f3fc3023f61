// The scene of the picture test and the screen snapshot: the star field at
// 1:1 with a selection on the brightest star, the reference cross at the
// centre, an edge-clipping margin, extra-selection circles and statistics.
#ifndef ZEL_VIEWER_SCENE_H
#define ZEL_VIEWER_SCENE_H

#include <QList>
#include <QPointF>

#include "image_stats.h"
#include "imageviewer.h"
#include "viewer_fixtures.h"

#define SCENE_EDGE_CLIPPING 30
#define SCENE_SELECTION_SIZE 25
#define SCENE_EXTRA_SIZE 20

// Shows the star field in viewer with every mark; the statistics panel only
// when with_stats is set. Returns false when the preview cannot be built.
inline bool show_viewer_scene(ImageViewer *viewer, bool with_stats) {
	std::unique_ptr<preview_image> field = make_star_field();
	if (!field)
		return false;
	viewer->setText("star field");
	viewer->showSelection(true);
	viewer->showReference(true);
	viewer->showEdgeClipping(true);
	viewer->showExtraSelection(true);
	emit viewer->setImage(*field);
	viewer->zoomOriginal();
	std::vector<star_spot> stars = star_field_stars();
	viewer->moveResizeSelection(stars[1].x, stars[1].y, SCENE_SELECTION_SIZE);
	viewer->centerReference();
	viewer->resizeEdgeClipping(SCENE_EDGE_CLIPPING);
	QList<QPointF> extra;
	for (size_t i = 2; i < stars.size(); i++)
		extra << QPointF(stars[i].x, stars[i].y);
	viewer->moveResizeExtraSelection(extra, SCENE_EXTRA_SIZE);
	if (with_stats)
		viewer->setImageStats(compute_image_stats(field->m_raw_data, field->m_width, field->m_height, field->m_pix_format));
	return true;
}

#endif
