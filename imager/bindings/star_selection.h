// The star selection of an imager or guider agent (AGENT_IMAGER_SELECTION,
// AGENT_GUIDER_SELECTION) as the viewers draw it: the main star X, Y, the
// extra stars X_j, Y_j for j from 2 to COUNT (both above 0), the ring size
// 2 x RADIUS + 1 and the edge clipping. Whatever the server sends, COUNT is
// taken within 0 to STAR_SELECTION_MAX_COUNT, RADIUS and EDGE_CLIPPING within
// 0 to 1e6 px, and a value that is not finite counts as 0; the items are read
// in one pass, so a hostile count or item list cannot hold the GUI thread.
#ifndef ZEL_STAR_SELECTION_H
#define ZEL_STAR_SELECTION_H

#include <QList>
#include <QPointF>

#include "indigo_client.h"

enum { STAR_SELECTION_MAX_COUNT = 1000 };

struct star_selection {
	double x = 0, y = 0, edge_clipping = 0;
	int count = 1, size = 0;
	QList<QPointF> extra;
};

star_selection read_star_selection(const indigo_property *property);
// The ring size 2 x radius + 1 drawn for a radius, the selection's or a
// radius box's: the radius taken within 0 to 1e6 px, not a number as 0.
int star_selection_size(double radius);

#endif
