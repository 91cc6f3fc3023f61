// CatalogOverlay: its graphics items (frame, markers, ellipses, labels) and the
// placement of the labels at the current zoom.
#include "catalog_overlay.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPen>
#include <algorithm>
#include <math.h>

#include "antialiaseditems.h"

// Samples of an ellipse outline in one lap.
#define MIN_OUTLINE_SAMPLES 360
// Caps the samples taken for very large ellipses.
#define MAX_OUTLINE_SAMPLES 20000

// Inert items take no mouse buttons or hover events.
static void make_inert(QGraphicsItem *item) {
	item->setAcceptedMouseButtons(Qt::NoButton);
	item->setAcceptHoverEvents(false);
}

// A cosmetic pen stays one screen pixel wide at any zoom.
static QPen outline_pen(const QColor &colour) {
	QPen pen(colour);
	pen.setCosmetic(true);
	pen.setWidth(1);
	return pen;
}

// frame is the parent of every overlay item. build sets its rect to the image size, and the
// clipping flag cuts children off at the image edge.
CatalogOverlay::CatalogOverlay(QGraphicsItem *parent) {
	frame = new QGraphicsRectItem(QRectF(), parent);
	frame->setPen(Qt::NoPen);
	frame->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
	make_inert(frame);
}

void CatalogOverlay::clear() {
	// Deletes every child; labels and marker_points refer to them, so they are emptied right
	// after.
	for (QGraphicsItem *item : frame->childItems())
		delete item;
	labels.clear();
	marker_points.clear();
}

void CatalogOverlay::add_label(double x, double y, double radius, double priority, const QColor &colour, const QString &text) {
	QGraphicsSimpleTextItem *item = new QGraphicsSimpleTextItem(text, frame);
	QFont font = item->font();
	font.setPointSize(9);
	font.setStyleStrategy(QFont::PreferAntialias);
	item->setFont(font);
	item->setBrush(QBrush(colour));
	// The text keeps a fixed screen size at any zoom, which is why place_label measures in view
	// pixels.
	item->setFlag(QGraphicsItem::ItemIgnoresTransformations);
	make_inert(item);
	labels.push_back({ item, x, y, radius, priority });
}

void CatalogOverlay::add_marker(double x, double y, double priority, const QColor &colour, const QString &label, const QString &tool_tip) {
	const double r = marker_radius;
	// The circle is centred on the item's origin, and setPos moves it onto the object.
	AntialiasedEllipseItem *item = new AntialiasedEllipseItem(-r, -r, 2 * r, 2 * r, frame);
	item->setPos(x, y);
	item->setPen(outline_pen(colour));
	item->setBrush(Qt::NoBrush);
	item->setToolTip(tool_tip);
	make_inert(item);
	// The centre is recorded so place_label can keep other labels off this marker.
	marker_points.push_back(QPointF(x, y));
	add_label(x, y, r, priority, colour, label);
}

bool CatalogOverlay::add_ellipse(double x, double y, double major, double minor, double rotation, double priority, const QColor &colour, const QString &label, const QString &tool_tip) {
	bool overlaps = true;
	// The anchor is found before any item is made, so nothing is created when the ellipse misses
	// the image.
	const QPointF anchor = ellipse_anchor(x, y, major, minor, rotation, &overlaps);
	if (!overlaps)
		return false;
	AntialiasedEllipseItem *item = new AntialiasedEllipseItem(-major / 2, -minor / 2, major, minor, frame);
	item->setPen(outline_pen(colour));
	item->setPos(x, y);
	// The item rotates about its origin, which is the ellipse centre.
	item->setRotation(rotation);
	item->setToolTip(tool_tip);
	make_inert(item);
	// A radius of 0 places the label at the anchor with no gap.
	add_label(anchor.x(), anchor.y(), 0, priority, colour, label);
	return true;
}

// Where the label of an ellipse goes: its centre when that is on the image,
// else the middle of the longest visible stretch of its outline, else (when
// the ellipse covers the whole image) its centre clamped into the image.
// overlaps is false when the ellipse misses the image altogether.
QPointF CatalogOverlay::ellipse_anchor(double x, double y, double major, double minor, double rotation, bool *overlaps) const {
	// The frame rect is the image, in image pixels.
	const QRectF r = frame->rect();
	if (r.contains(QPointF(x, y)))
		return QPointF(x, y);
	const double a = major / 2, b = minor / 2, t = rotation * M_PI / 180;
	const double ct = cos(t), st = sin(t);
	// About one sample per 8 pixels of outline: a major axis of 20000 px wants 7854 samples, while
	// one of 100 px wants 39 and is raised to 360.
	const double wanted = M_PI * major / 8;
	const int n = wanted > MAX_OUTLINE_SAMPLES ? MAX_OUTLINE_SAMPLES : std::max((int)floor(wanted), MIN_OUTLINE_SAMPLES);
	auto outline = [&](int i) {
		const double phi = (i % n) * 2 * M_PI / n;
		return QPointF(x + ct * a * cos(phi) - st * b * sin(phi), y + st * a * cos(phi) + ct * b * sin(phi));
	};
	int run = 0, best = 0, end = 0;
	// Walks two laps, wrapping with i % n, so a visible stretch that crosses angle 0 is counted
	// whole.
	for (int i = 0; i < 2 * n; i++) {
		run = r.contains(outline(i)) ? run + 1 : 0;
		if (run > best) {
			best = run;
			end = i;
		}
	}
	if (best > 0)
		return outline((end - best / 2) % n);
	const QPointF c = r.center() - QPointF(x, y);
	const double u = ct * c.x() + st * c.y(), v = -st * c.x() + ct * c.y();
	// No outline sample is on the image. The image centre is put into the ellipse's axes: if it
	// lies outside the ellipse, the ellipse misses the image.
	if ((u / a) * (u / a) + (v / b) * (v / b) > 1) {
		*overlaps = false;
		return QPointF();
	}
	// The ellipse covers the image, so its centre is clamped onto the image rect.
	return QPointF(std::min(std::max(x, r.left()), r.right()), std::min(std::max(y, r.top()), r.bottom()));
}

void CatalogOverlay::layout_labels() {
	double k = 1;
	QGraphicsScene *scene = frame->scene();
	if (scene && !scene->views().isEmpty())
		k = scene->views().first()->transform().m11();
	// A zoom of zero, a negative zoom or a NaN zoom leaves the labels where they are.
	if (!(k > 0))
		return;
	std::vector<QRectF> placed;
	placed.reserve(labels.size());
	// Labels arrive sorted by priority, so earlier ones claim space first. A second try allows
	// covering other markers, and a label that fits neither way is hidden.
	for (const OverlayLabel &label : labels) {
		if (!place_label(label, k, true, &placed) && !place_label(label, k, false, &placed))
			label.item->setVisible(false);
	}
}

// Tries the eight places around the anchor, in view pixels at zoom k; takes
// the first inside the image that overlaps no placed label and, with
// avoid_markers, no other marker.
bool CatalogOverlay::place_label(const OverlayLabel &label, double k, bool avoid_markers, std::vector<QRectF> *placed) const {
	// The image rect in view pixels.
	const QRectF bounds(frame->rect().topLeft() * k, frame->rect().size() * k);
	const QSizeF size = label.item->boundingRect().size();
	const double w = size.width(), h = size.height();
	// The gap clears the marker by 2 view pixels; e is the 45-degree share of it. With r = 10 and
	// k = 0.5, d = 7 and e is about 4.95.
	const double d = label.radius > 0 ? label.radius * k + 2 : 0, e = d * 0.7071067811865476;
	// The order tried is right, left, above, below, then the four diagonals.
	const QPointF offsets[8] = { { d, -h / 2 }, { -d - w, -h / 2 }, { -w / 2, -d - h }, { -w / 2, d }, { e, e }, { e, -e - h }, { -e - w, e }, { -e - w, -e - h } };
	const QPointF anchor(label.x, label.y);
	const double side = 2 * marker_radius * k;
	for (const QPointF &offset : offsets) {
		const QRectF l(anchor * k + offset, size);
		if (!bounds.contains(l))
			continue;
		// A 1 pixel margin makes labels that only touch count as overlapping.
		const QRectF p = l.adjusted(-1, -1, 1, 1);
		bool free = std::none_of(placed->begin(), placed->end(), [&](const QRectF &q) { return p.intersects(q); });
		if (free && avoid_markers)
			free = std::none_of(marker_points.begin(), marker_points.end(), [&](const QPointF &m) {
				// The label's own marker, at its anchor, is not counted.
				return m != anchor && p.intersects(QRectF(m.x() * k - side / 2, m.y() * k - side / 2, side, side));
			});
		if (!free)
			continue;
		label.item->setVisible(true);
		// The offset is divided by k to turn it back into image pixels for the item's position.
		label.item->setPos(anchor + offset / k);
		placed->push_back(p);
		return true;
	}
	return false;
}
