// ImageViewer marks: selection square, extra-selection circles, reference
// cross and edge-clipping rectangle, in image pixel coordinates. A centre of
// (0, 0) means there is no mark.
#include "imageviewer.h"

#include <QGraphicsLineItem>
#include <QPen>

#include "antialiaseditems.h"
#include "indigo_base.h"
#include "pixmapitem.h"
#include "viewer_functions.h"

// The pixmap is tested rather than m_image, so this reflects what is actually on screen.
bool ImageViewer::hasPicture() const {
	return !m_pixmap->pixmap().isNull();
}

// On a new image: the stored flags and centres decide again what is shown.
void ImageViewer::reapplyMarks() {
	// The selection is shown only when its flag is set and its stored centre is not (0, 0).
	m_selection->setVisible(m_selection_visible && (m_selection_x != 0 || m_selection_y != 0));
	bool reference = m_reference_visible && (m_reference_x != 0 || m_reference_y != 0);
	m_ref_x->setVisible(reference);
	m_ref_y->setVisible(reference);
	if (m_edge_clipping_visible) {
		m_edge_clipping_mark->setVisible(true);
		resizeEdgeClipping(m_edge_clipping);
	} else {
		m_edge_clipping_mark->setVisible(false);
	}
	// The rectangle is recomputed for the new picture size in both branches, so a later
	// showEdgeClipping(true) shows the right geometry even if it was hidden.
	resizeEdgeClipping(m_edge_clipping);
	for (AntialiasedEllipseItem *item : m_extra_selections)
		item->setVisible(m_extra_selection_visible);
}

void ImageViewer::showSelection(bool show) {
	m_selection_visible = show;
	// show=true with no picture, or with a centre of (0, 0), leaves the visibility as it was.
	if (!show)
		m_selection->setVisible(false);
	else if (hasPicture() && (m_selection_x != 0 || m_selection_y != 0))
		m_selection->setVisible(true);
}

void ImageViewer::moveResizeSelection(double x, double y, int size) {
	// The centre is stored before the bounds check. A rejected move still changes what
	// reapplyMarks will use later.
	m_selection_x = truncate_coordinate(x);
	m_selection_y = truncate_coordinate(y);
	// For example, x=100, y=50 and size=20 give a top-left corner of (90, 40).
	double left = x - 0.5 * size, top = y - 0.5 * size;
	QSize picture = m_pixmap->pixmap().size();
	// In a 640-pixel-wide picture with size 20, left may go up to 621. Without a picture no bounds
	// apply.
	if (hasPicture() && (left < 0 || top < 0 || left > picture.width() - size + 1 || top > picture.height() - size + 1)) {
		m_selection->setVisible(false);
		return;
	}
	indigo_debug("%s(): %.2f -> %.2f, %.2f -> %.2f, %d", "moveResizeSelection", x, left, y, top, size);
	if (m_selection_x == 0 && m_selection_y == 0)
		m_selection->setVisible(false);
	else if (!hasPicture())
		m_selection->setVisible(false);
	else if (m_selection_visible)
		m_selection->setVisible(true);
	// The rectangle starts at the item origin and the position holds the corner, so rect().width()
	// gives back the side.
	m_selection->setRect(0, 0, size, size);
	m_selection->setPos(left, top);
}

// Keeps the side of the square; an out-of-range move changes nothing.
void ImageViewer::moveSelection(double x, double y) {
	// The side is read back from the rectangle that moveResizeSelection set.
	double s = m_selection->rect().width();
	double left = x - s / 2, top = y - s / 2;
	QSize picture = m_pixmap->pixmap().size();
	// The upper limit here is width - s (620 for 640 and 20), one pixel tighter than in
	// moveResizeSelection.
	if (hasPicture() && (left < 0 || top < 0 || left > picture.width() - s || top > picture.height() - s))
		return;
	indigo_debug("%s(): %.2f -> %.2f, %.2f -> %.2f, %d", "moveSelection", x, left, y, top, (int)s);
	m_selection->setPos(left, top);
	// The centre is stored only after the move has been accepted.
	m_selection_x = truncate_coordinate(x);
	m_selection_y = truncate_coordinate(y);
}

void ImageViewer::showExtraSelection(bool show) {
	m_extra_selection_visible = show;
	for (AntialiasedEllipseItem *item : m_extra_selections)
		item->setVisible(show && hasPicture());
}

void ImageViewer::moveResizeExtraSelection(QList<QPointF> &point_list, int size) {
	// All old circles are deleted before the list is rebuilt from point_list.
	while (!m_extra_selections.isEmpty())
		delete m_extra_selections.takeFirst();
	QPen pen(Qt::green, 1, Qt::SolidLine);
	// A cosmetic pen stays one screen pixel wide at every zoom.
	pen.setCosmetic(true);
	double half = size / 2.0;
	for (const QPointF &point : point_list) {
		// Parented to the pixmap item, so the positions are image pixel coordinates.
		AntialiasedEllipseItem *item = new AntialiasedEllipseItem(0, 0, size, size, m_pixmap);
		item->setRect(0, 0, size, size);
		item->setPos(point.x() - half, point.y() - half);
		item->setBrush(Qt::NoBrush);
		item->setPen(pen);
		item->setOpacity(0.7);
		// A circle can show only when both coordinates of its point exceed size. With size 10,
		// (12, 30) qualifies but (8, 30) does not.
		bool inside = point.x() - half > half && point.y() - half > half;
		item->setVisible(inside && m_extra_selection_visible && hasPicture());
		m_extra_selections.append(item);
	}
}

void ImageViewer::showReference(bool show) {
	m_reference_visible = show;
	if (!show) {
		m_ref_x->setVisible(false);
		m_ref_y->setVisible(false);
	} else if (hasPicture() && (m_reference_x != 0 || m_reference_y != 0)) {
		m_ref_x->setVisible(true);
		m_ref_y->setVisible(true);
	}
}

// Stores the cross centre and draws the two lines across the whole picture.
static void place_reference(QGraphicsLineItem *vertical, QGraphicsLineItem *horizontal, double x, double y, double w, double h, bool shown) {
	// Hiding is decided from the truncated centre. Otherwise the lines are shown only when shown
	// is set, and the visibility is left unchanged when it is not.
	if (truncate_coordinate(x) == 0 && truncate_coordinate(y) == 0) {
		vertical->setVisible(false);
		horizontal->setVisible(false);
	} else if (shown) {
		vertical->setVisible(true);
		horizontal->setVisible(true);
	}
	// The lines always span the whole picture: the vertical one from y=0 to h, the horizontal one
	// from x=0 to w.
	vertical->setLine(x, 0, x, h);
	horizontal->setLine(0, y, w, y);
}

void ImageViewer::centerReference() {
	// Without a picture there is no centre to compute, so nothing is stored.
	if (!hasPicture())
		return;
	QSize picture = m_pixmap->pixmap().size();
	// For example, 640x480 gives (320, 240).
	double cx = picture.width() * 0.5, cy = picture.height() * 0.5;
	indigo_debug("X = %.2f, Y = %.2f, X_len = %.2f, y_len = %.2f", cx, cy, (double)picture.width(), (double)picture.height());
	m_reference_x = truncate_coordinate(cx);
	m_reference_y = truncate_coordinate(cy);
	place_reference(m_ref_x, m_ref_y, cx, cy, picture.width(), picture.height(), m_reference_visible);
}

void ImageViewer::moveReference(double x, double y) {
	QSize picture = m_pixmap->pixmap().size();
	// x equal to the width is still accepted, since the comparison is strict.
	if (hasPicture() && (x < 0 || y < 0 || x > picture.width() || y > picture.height()))
		return;
	indigo_debug("X = %.2f, Y = %.2f, X_len = %.2f, y_len = %.2f", x, y, (double)picture.width(), (double)picture.height());
	m_reference_x = truncate_coordinate(x);
	m_reference_y = truncate_coordinate(y);
	place_reference(m_ref_x, m_ref_y, x, y, picture.width(), picture.height(), m_reference_visible);
}

void ImageViewer::showEdgeClipping(bool show) {
	m_edge_clipping_visible = show;
	if (!show)
		m_edge_clipping_mark->setVisible(false);
	else if (hasPicture())
		m_edge_clipping_mark->setVisible(true);
}

// The rectangle inside a margin of edge_clipping pixels; a margin that leaves
// at most one pixel shrinks to the middle of the picture.
void ImageViewer::resizeEdgeClipping(double edge_clipping) {
	// The margin is stored before any checks, so reapplyMarks can rebuild the rectangle later.
	m_edge_clipping = edge_clipping;
	QSize picture = m_pixmap->pixmap().size();
	int w = picture.width(), h = picture.height();
	double rw = w - 2 * edge_clipping, rh = h - 2 * edge_clipping;
	indigo_debug("%s(): width = %.2f, height = %.2f, edge_clipping = %.2f", "resizeEdgeClipping", rw, rh, edge_clipping);
	// For example, 100x80 with margin 45 gives rw 10 and rh -10. Then m = min(50, 40) = 40, and
	// the rectangle is (40, 40, 21, 1).
	if (rw <= 1 || rh <= 1) {
		int m = qMin(w / 2, h / 2);
		m_edge_clipping_mark->setRect(m, m, w - 2 * m + 1, h - 2 * m + 1);
		return;
	}
	// Only the too-small case above skips this step, so that case leaves the visibility unchanged.
	if (m_edge_clipping_visible)
		m_edge_clipping_mark->setVisible(true);
	// For example, 640x480 with margin 20 gives (20, 20, 600, 440).
	m_edge_clipping_mark->setRect(edge_clipping, edge_clipping, rw, rh);
}
