// Grid inspection overlay: runs the inspection on Qt's global pool, keeps the
// last result and paints it over the viewport.
#include "imageinspectoroverlay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsView>
#include <QPainter>
#include <QResizeEvent>
#include <QThreadPool>
#include <QtConcurrent>

#include "indigo_base.h"
#include "overlay_texts.h"

namespace {

// Results come as a 5 x 5 grid of cells numbered row * 5 + column, row 0 at the top.
const int kGrid = 5;
// Cell of each direction k (0 up, clockwise): k 0 is cell 2 (top middle), k 1 is 4 (top right), k
// 2 is 14 (right middle), and so on round to k 7, cell 0 (top left).
const int kRingCell[8] = { 2, 4, 14, 24, 22, 20, 10, 0 };
// Row 2, column 2: the middle cell.
const int kCentreCell = 12;

// Point at distance r from p in direction k (k = 0 straight up, clockwise).
QPointF direction_point(const QPointF &p, double r, int k) {
	// k 0 gives 90 degrees (up) and k 2 gives 0 (right). y is subtracted because screen y grows
	// downward, which makes rising k turn clockwise.
	double a = (90 - 45 * k) * M_PI / 180;
	return QPointF(p.x() + r * cos(a), p.y() - r * sin(a));
}

QPen pen(const QColor &colour, double width, Qt::PenStyle style, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
	return QPen(QBrush(colour), width, style, cap, join);
}

QFont sized_font(const QFont &base, int points, int weight) {
	QFont font(base);
	font.setPointSize(points);
	font.setWeight(weight);
	return font;
}

// One label box: its lines with their fonts and colours, and where it goes.
struct LabelBox {
	// Order matters to draw_label_box and label_size: the value line first, then the shape line
	// when has_shape, then the counts line when has_counts.
	QStringList lines;
	bool has_shape = false;
	bool has_counts = false;
	QColor shape_colour;
	QRectF rect;
};

}

ImageInspectorOverlay::ImageInspectorOverlay(QWidget *parent) : QWidget(parent) {
	// The overlay only draws: the picture shows through and clicks reach the view underneath.
	setAttribute(Qt::WA_TranslucentBackground);
	setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A run under way is neither cancelled nor waited for: its task owns its copy
// of the preview and drops its result; the watcher goes with this widget.
ImageInspectorOverlay::~ImageInspectorOverlay() {
}

void ImageInspectorOverlay::setView(QAbstractScrollArea *view) {
	// Before moving to another view, the old viewport's filter is removed and the widget
	// unparented. A null view leaves it detached.
	if (m_view) {
		if (m_view->viewport())
			m_view->viewport()->removeEventFilter(this);
		setParent(nullptr);
	}
	m_view = view;
	if (!view || !view->viewport())
		return;
	setParent(view->viewport());
	setAttribute(Qt::WA_TransparentForMouseEvents);
	setAttribute(Qt::WA_NoSystemBackground);
	// Sized to the viewport. The event filter keeps it so when the viewport resizes.
	setGeometry(0, 0, view->viewport()->width(), view->viewport()->height());
	show();
	view->viewport()->installEventFilter(this);
}

bool ImageInspectorOverlay::eventFilter(QObject *watched, QEvent *event) {
	// The type first: while the view is being destroyed its viewport still
	// sends enter and leave events, and the view is no scroll area any more.
	if (event->type() == QEvent::Resize && m_view && m_view->viewport() && watched == m_view->viewport()) {
		setGeometry(0, 0, m_view->viewport()->width(), m_view->viewport()->height());
		m_scale = scaleFactor();
		update();
	}
	return QWidget::eventFilter(watched, event);
}

double ImageInspectorOverlay::scaleFactor() const {
	if (width() <= 0 || height() <= 0)
		return 1.0;
	// The drawing scale follows the shorter side against 800 pixels, kept within 0.2..4. Examples:
	// 800 x 600 gives 0.75, 4000 x 4000 gives 4, 100 x 100 gives 0.2.
	double s = std::min(width(), height()) / 800.0;
	return s > 4.0 ? 4.0 : std::max(s, 0.2);
}

void ImageInspectorOverlay::resizeEvent(QResizeEvent *event) {
	QWidget::resizeEvent(event);
	m_scale = scaleFactor();
	update();
}

void ImageInspectorOverlay::setOpacity(double opacity) {
	m_opacity = opacity;
	update();
}

void ImageInspectorOverlay::setResult(const InspectionResult &r) {
	targetHfd = r.targetHfd;
	centerHfd = r.centerHfd;
	targetFound = r.targetFound;
	targetUsed = r.targetUsed;
	targetDropped = r.targetDropped;
	centerFound = r.centerFound;
	centerUsed = r.centerUsed;
	centerDropped = r.centerDropped;
	starPositions = r.starPositions;
	starRadii = r.starRadii;
	unmatchedPositions = r.unmatchedPositions;
	cellEccentricity = r.cellEccentricity;
	cellOrientation = r.cellOrientation;
	// The text is kept as UTF-8 bytes and turned back into a QString when painted.
	message = QByteArray::fromStdString(r.message);
	update();
}

InspectionResult ImageInspectorOverlay::result() const {
	InspectionResult r;
	r.targetHfd = targetHfd;
	r.centerHfd = centerHfd;
	r.centerFound = centerFound;
	r.centerUsed = centerUsed;
	r.centerDropped = centerDropped;
	r.targetFound = targetFound;
	r.targetUsed = targetUsed;
	r.targetDropped = targetDropped;
	r.starPositions = starPositions;
	r.starRadii = starRadii;
	r.unmatchedPositions = unmatchedPositions;
	r.cellEccentricity = cellEccentricity;
	r.cellOrientation = cellOrientation;
	r.message = message.toStdString();
	return r;
}

// Marks the run under way as superseded: a queued task is skipped, a running
// one completes in the background and its result is never used.
void ImageInspectorOverlay::supersede() {
	// Raising the generation makes onFinished ignore any run started earlier. Clearing m_watcher
	// fails its watcher check as well.
	m_generation.fetch_add(1);
	if (m_watcher) {
		m_watcher->cancel();
		m_watcher->deleteLater();
		m_watcher = nullptr;
	}
}

void ImageInspectorOverlay::clearResult() {
	// Superseding first stops a late result from overwriting the cleared one.
	supersede();
	setResult(InspectionResult());
}

void ImageInspectorOverlay::runInspection(const preview_image &image) {
	// The task owns this copy (raw samples shared, not copied); it is freed
	// when the task object goes, whether the task ran or was skipped.
	std::shared_ptr<preview_image> copy = std::make_shared<preview_image>(image);
	// The generation is read after supersede raised it, so only this run's callback can match.
	supersede();
	uint64_t generation = m_generation.load();
	setResult(InspectionResult());
	// While this text is set, paintEvent draws the status panel instead of a result.
	m_status_message = "Analyzing image...";
	update();
	// The image's size on screen caps the reference radius in drawResult. Example: 3000 x 2000
	// gives 400, times the scale at paint time.
	double size_factor = 0.2 * std::min(image.width(), image.height());
	QFuture<InspectionResult> future = QtConcurrent::run(QThreadPool::globalInstance(), [copy]() mutable {
		auto t0 = std::chrono::system_clock::now();
		InspectionResult result = ImageInspector().inspect(*copy);
		auto t1 = std::chrono::system_clock::now();
		indigo_log("ImageInspector::inspect (overlay): %.3f ms\n", std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count() / 1000000.0);
		// Releasing the copy on the worker frees the preview before the result travels back to the
		// GUI thread.
		copy.reset();
		return result;
	});
	QFutureWatcher<InspectionResult> *watcher = new QFutureWatcher<InspectionResult>(this);
	m_watcher = watcher;
	// The overlay as context disconnects the callback when the overlay is destroyed. The watcher
	// and generation are captured to tell this run from later ones.
	connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, size_factor]() {
		onFinished(watcher, generation, size_factor);
	});
	watcher->setFuture(future);
}

void ImageInspectorOverlay::onFinished(QFutureWatcher<InspectionResult> *watcher, uint64_t generation, double size_factor) {
	if (generation != m_generation.load() || watcher != m_watcher)
		return;
	// A cancelled future has no result, and the empty one then draws nothing.
	InspectionResult result = watcher->future().resultCount() > 0 ? watcher->result() : InspectionResult();
	m_status_message.clear();
	double s = scaleFactor();
	setResult(result);
	m_scale = s > 0 ? s : 1.0;
	m_image_size_factor = size_factor > 0 ? size_factor : 0;
	update();
	m_watcher->deleteLater();
	m_watcher = nullptr;
}

QColor ImageInspectorOverlay::colour(int r, int g, int b, int alpha) const {
	// Only colours built here fade with the opacity: alpha 220 at opacity 0.5 gives 110. The plain
	// QColor texts of the status panel stay opaque.
	return QColor(r, g, b, (int)(alpha * m_opacity));
}

void ImageInspectorOverlay::paintEvent(QPaintEvent *event) {
	QWidget::paintEvent(event);
	QPainter painter(this);
	// An error text or "Analyzing" status takes the whole overlay. drawResult reads
	// targetHfd[0..7], so a non-empty result is expected to hold eight values.
	if (!message.isEmpty() || !m_status_message.isEmpty()) {
		painter.setRenderHint(QPainter::Antialiasing, true);
		drawStatusPanel(painter);
		return;
	}
	if (targetHfd.empty())
		return;
	painter.setRenderHint(QPainter::Antialiasing, true);
	drawResult(painter);
}

void ImageInspectorOverlay::drawOctagon(QPainter &painter, const QRectF &rect) {
	// The radius is 15% of the shorter side, at least 8 pixels. Example: 800 x 600 gives 90. The
	// octagon is filled first, then outlined dashed.
	double r = std::max(8.0, 0.15 * std::min(rect.width(), rect.height()));
	QPolygonF octagon;
	for (int k = 0; k < 8; k++)
		octagon << direction_point(rect.center(), r, k);
	painter.save();
	painter.setBrush(colour(50, 80, 120, 60));
	painter.setPen(Qt::NoPen);
	painter.drawPolygon(octagon, Qt::OddEvenFill);
	painter.setPen(pen(colour(180, 220, 255, 120), std::max(m_scale, 1.0), Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
	painter.setBrush(Qt::NoBrush);
	painter.drawPolygon(octagon, Qt::OddEvenFill);
	painter.restore();
}

void ImageInspectorOverlay::drawStatusPanel(QPainter &painter) {
	QString title = tr("Image inspector");
	// A message from the result wins over the status text.
	QString text = QString::fromUtf8(!message.isEmpty() ? message : m_status_message);
	QRectF rect(0, 0, width(), height());
	if (!m_status_message.isEmpty())
		drawOctagon(painter, rect);
	// The title is 3% of the shorter side, at least 12 points, and the message is 80% of that, at
	// least 8. Example: 1000 x 800 gives 24 and 19.
	int t = std::max(12, (int)(0.03 * std::min(width(), height())));
	QFont title_font = sized_font(painter.font(), t, 75);
	QFont message_font = sized_font(painter.font(), std::max(8, (int)(0.8 * t)), 50);
	const int flags = Qt::AlignCenter | Qt::TextWordWrap;
	double ht = QFontMetrics(title_font).boundingRect(rect.toRect(), flags, title).height();
	double hm = QFontMetrics(message_font).boundingRect(rect.toRect(), flags, text).height();
	// top centres the title and message block vertically.
	double top = 0.5 * (height() - (ht + hm));
	// Each text is drawn twice, a dark copy shifted by d (1.5 at scale 1) and the light text on
	// top, as a shadow.
	double d = m_scale > 0 ? std::max(1.5 * m_scale, 1.0) : 1.0;
	painter.setFont(title_font);
	painter.setPen(colour(0, 0, 0, 220));
	painter.drawText(QRectF(d, top + d, width(), ht), flags, title);
	painter.setPen(QColor(255, 255, 255));
	painter.drawText(QRectF(0, top, width(), ht), flags, title);
	painter.setFont(message_font);
	painter.setPen(colour(0, 0, 0, 220));
	painter.drawText(QRectF(d, top + ht + d, width(), hm), flags, text);
	painter.setPen(QColor(220, 220, 220));
	painter.drawText(QRectF(0, top + ht, width(), hm), flags, text);
}

void ImageInspectorOverlay::drawStars(QPainter &painter) {
	QGraphicsView *view = qobject_cast<QGraphicsView *>(m_view.data());
	double sw = 0, sh = 0;
	if (view && view->scene()) {
		sw = view->scene()->sceneRect().width();
		sh = view->scene()->sceneRect().height();
	}
	bool grid = sw > 0 && sh > 0 && !cellEccentricity.empty();
	double s = m_scale;
	for (size_t j = 0; j < starPositions.size(); j++) {
		QPointF p = starPositions[j];
		// Star positions are in scene coordinates, and mapFromScene turns them into viewport
		// pixels.
		QPointF m = view ? QPointF(view->mapFromScene(p)) : p;
		double a;
		if (j < starRadii.size()) {
			double z = starRadii[j];
			// The radius is mapped by moving z scene units to the right and measuring the viewport
			// distance. Drawn radii are 1.2 times that, at least 2, and 2 when under a pixel.
			double l = view ? fabs(view->mapFromScene(QPointF(p.x() + z, p.y())).x() - m.x()) : fabs(z);
			a = l < 1 ? 2 : std::max(1.2 * l, 2.0);
		} else {
			// Stars without a radius get a fixed size that follows the overlay scale.
			a = std::max(7.2 * s, 2.0);
		}
		double e = 0, angle = 0;
		if (grid) {
			// The scene position picks the grid cell, clamped to 0..4. Example: scene width 1000
			// and x 450 give 450 / 200 = 2.25, so column 2.
			int row = (int)std::min(std::max(p.y() / (sh / kGrid), 0.0), (double)kGrid - 1);
			int col = (int)std::min(std::max(p.x() / (sw / kGrid), 0.0), (double)kGrid - 1);
			size_t index = (size_t)(row * kGrid + col);
			e = index < cellEccentricity.size() ? cellEccentricity[index] : 0;
			angle = index < cellOrientation.size() ? cellOrientation[index] : 0;
		}
		// The minor axis is a * sqrt(1 - e^2): e 0.6 gives 0.8a. e outside (0, 1) draws a circle.
		double b = e > 0 && e < 1 ? a * sqrt(1 - e * e) : a;
		painter.save();
		painter.translate(m);
		// The long axis lies along local x. An orientation of 90 leaves it horizontal and 0 turns
		// it vertical.
		painter.rotate(90 - angle);
		painter.setPen(pen(colour(0, 200, 120, 160), std::max(s, 1.0), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
		painter.setBrush(colour(0, 200, 120, 40));
		painter.drawEllipse(QRectF(-a, -b, 2 * a, 2 * b));
		painter.restore();
	}
}

// The lines of a box, drawn centred at integer baselines.
static void draw_label_box(QPainter &painter, const LabelBox &box, const QFont &label_font, const QFont &small_font, const QColor &fill, const QColor &white, const QColor &grey) {
	painter.setBrush(fill);
	painter.setPen(Qt::NoPen);
	painter.drawRoundedRect(box.rect, 3, 3, Qt::AbsoluteSize);
	painter.setBrush(Qt::NoBrush);
	QFontMetrics lm(label_font), sm(small_font);
	double content = lm.height() + (box.has_shape ? sm.height() : 0) + (box.has_counts ? sm.height() : 0);
	// v centres the content height in the box. Each line is centred horizontally on its integer
	// baseline (top + ascent).
	double v = (box.rect.height() - content) / 2;
	double top = box.rect.top(), left = box.rect.left(), bw = box.rect.width();
	int line = 0;
	painter.setFont(label_font);
	painter.setPen(QPen(white, 1, Qt::SolidLine));
	painter.drawText(QPoint((int)(left + (bw - lm.boundingRect(box.lines[0]).width()) / 2), (int)(top + v + lm.ascent())), box.lines[line++]);
	painter.setFont(small_font);
	if (box.has_shape) {
		painter.setPen(QPen(box.shape_colour, 1, Qt::SolidLine));
		painter.drawText(QPoint((int)(left + (bw - sm.boundingRect(box.lines[line]).width()) / 2), (int)(top + v + lm.height() + sm.ascent())), box.lines[line]);
		line++;
	}
	if (box.has_counts) {
		painter.setPen(QPen(grey, 1, Qt::SolidLine));
		painter.drawText(QPoint((int)(left + (bw - sm.boundingRect(box.lines[line]).width()) / 2), (int)(top + v + lm.height() + (box.has_shape ? sm.height() : 0) + sm.ascent())), box.lines[line]);
	}
}

// Box size of the lines: 16 + the widest line, the sum of the heights + 4.
static QSizeF label_size(const LabelBox &box, const QFont &label_font, const QFont &small_font) {
	QFontMetrics lm(label_font), sm(small_font);
	// The first line is measured with the label font, the rest with the small font, matching how
	// they are drawn.
	double w = lm.boundingRect(box.lines[0]).width(), h = lm.boundingRect(box.lines[0]).height();
	for (int i = 1; i < box.lines.size(); i++) {
		w = std::max(w, (double)sm.boundingRect(box.lines[i]).width());
		h += sm.boundingRect(box.lines[i]).height();
	}
	return QSizeF(16 + w, h + 4);
}

void ImageInspectorOverlay::drawResult(QPainter &painter) {
	const double W = width(), H = height(), s = m_scale;
	const QPointF c(0.5 * W, 0.5 * H);
	QFont label_font = sized_font(painter.font(), std::max(12, (int)(0.015 * std::min(W, H))), 75);
	QFont small_font = sized_font(painter.font(), std::max(10, (int)(0.012 * std::min(W, H))), 50);
	auto cell_shape = [this](int index, double *e, double *a) {
		*e = (size_t)index < cellEccentricity.size() ? cellEccentricity[index] : 0;
		*a = (size_t)index < cellOrientation.size() ? cellOrientation[index] : 0;
	};
	// Polygon and reference circle.
	double R = 0.25 * std::min(W, H);
	// R is a quarter of the shorter side, capped by the image's size on screen. Example: 1000 x
	// 800 gives 200; a size factor of 400 at scale 0.8 gives 320, so R stays 200.
	if (m_image_size_factor > 0 && s > 0)
		R = std::min(R, m_image_size_factor * s);
	double q = centerHfd > 0 ? centerHfd : 1.0;
	QPolygonF polygon;
	for (int i = 0; i < 8; i++)
		polygon << direction_point(c, targetHfd[i] > 0 ? targetHfd[i] / q * R : R, i);
	painter.setPen(pen(colour(180, 220, 255, 230), std::max(s, 1.0), Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
	painter.setBrush(Qt::NoBrush);
	painter.drawPolygon(polygon, Qt::OddEvenFill);
	if (centerHfd > 0) {
		painter.setPen(pen(colour(255, 200, 60, 220), std::max(s, 1.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
		painter.drawEllipse(c, R, R);
	}
	QRectF keep_out(0, 0, 0, 0);
	QFontMetrics lm(label_font);
	if (centerHfd > 0) {
		QRect b = lm.boundingRect(QString("%1 px").arg(QString::number(centerHfd, 'f', 2)));
		// keep_out is the box round the centre "x px" text that the target labels must avoid. It
		// stays empty without a centre value.
		keep_out = QRectF(c.x() - 0.5 * b.width() - 4, c.y() - 0.5 * b.height() - 8, b.width() + 8, b.height() + 4);
	}
	drawStars(painter);
	// Target labels and glyph sizes.
	LabelBox boxes[8];
	double glyph[8];
	for (int i = 0; i < 8; i++) {
		// The glyph is 4 times the HFD in pixels, capped at 0.6R, and 8 when that is 2 or less.
		// Example: HFD 3 at scale 1 gives 12.
		double g = targetHfd[i] > 0 ? targetHfd[i] * s : 0.2 * R;
		double p = std::min(0.6 * R, g);
		glyph[i] = p > 2 ? 4 * p : 8;
		// The gap clears half the glyph plus a margin, larger for the top vertex, plus spacing.
		double gap = glyph[i] / 2 + (i == 0 ? std::max(8.0, 10 * s) : std::max(3.0, 4 * s)) + std::max(12.0, 6 * s);
		bool has_entry = (size_t)kRingCell[i] < cellEccentricity.size();
		double e, a;
		cell_shape(kRingCell[i], &e, &a);
		LabelBox &box = boxes[i];
		box.has_shape = has_entry && e > 0;
		box.has_counts = (size_t)i < targetFound.size();
		box.lines = inspection_label_lines(targetHfd[i], box.has_shape, e, a, box.has_counts, box.has_counts ? targetFound[i] : 0,
			(size_t)i < targetUsed.size() ? targetUsed[i] : 0, (size_t)i < targetDropped.size() ? targetDropped[i] : 0);
		QColor shape = elongation_axis(elongation_class(e));
		box.shape_colour = colour(shape.red(), shape.green(), shape.blue(), 220);
		QSizeF size = label_size(box, label_font, small_font);
		double hw = size.width() / 2, hh = size.height() / 2;
		QPointF v = polygon[i];
		double dist = hypot(v.x() - c.x(), v.y() - c.y());
		if (dist > 0.000001) {
			QPointF u = (v - c) / dist;
			// t moves the box centre along the outward direction u until its edge clears the
			// vertex by gap. Example: straight up with half-height 20 gives t = 20 + gap.
			double t = fabs(u.x()) * hw + fabs(u.y()) * hh + gap;
			QPointF top_left = v + t * u - QPointF(hw, hh);
			// A box overlapping the centre label is pushed out by its smaller half-size plus
			// spacing.
			if ((keep_out.width() != 0 || keep_out.height() != 0) && QRectF(top_left.x() - 4, top_left.y() - 2, size.width(), size.height()).intersects(keep_out)) {
				t += (size.width() < size.height() ? hh : hw) + std::max(12.0, 6 * s);
				top_left = v + t * u - QPointF(hw, hh);
			}
			box.rect = QRectF(top_left, size);
		} else {
			// A vertex on the centre has no direction, so its box is centred on it.
			box.rect = QRectF(v - QPointF(hw, hh), size);
		}
	}
	// Vertex dots.
	painter.setPen(pen(Qt::black, std::max(1.5, 1.2 * s), Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
	painter.setBrush(colour(180, 220, 255, 230));
	for (const QPointF &v : polygon)
		painter.drawEllipse(v, std::max(2.0, 3 * s), std::max(2.0, 3 * s));
	// Glyphs: an ellipse turned and stretched by the cell's shape, with its axis.
	for (int i = 0; i < 8; i++) {
		double e, a;
		cell_shape(kRingCell[i], &e, &a);
		double G = glyph[i], M = e > 0 && e < 1 ? G * sqrt(1 - e * e) : G;
		int elongation = elongation_class(e);
		QColor outline = elongation_outline(elongation), axis = elongation_axis(elongation);
		painter.save();
		painter.translate(polygon[i]);
		painter.rotate(90 - a);
		painter.setPen(pen(colour(outline.red(), outline.green(), outline.blue(), 220), std::max(s, 1.0), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
		painter.setBrush(colour(outline.red(), outline.green(), outline.blue(), 80));
		painter.drawEllipse(QRectF(-G, -M, 2 * G, 2 * M));
		painter.setPen(pen(colour(axis.red(), axis.green(), axis.blue(), 220), std::max(s, 1.0), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
		painter.drawLine(QPointF(-G, 0), QPointF(G, 0));
		painter.restore();
	}
	const QColor fill = colour(0, 0, 0, 180), white = colour(255, 255, 255, 255), grey = colour(200, 200, 200, 255);
	// The label boxes are drawn last, over the stars, dots and glyphs.
	for (auto &box : boxes)
		draw_label_box(painter, box, label_font, small_font, fill, white, grey);
	if (centerHfd <= 0)
		return;
	// Centre label, kept clear of vertex 0.
	LabelBox centre;
	QRect b1 = lm.boundingRect(QString("%1 px").arg(QString::number(centerHfd, 'f', 2)));
	double y0 = c.y() - 0.5 * b1.height() - 6;
	// L and M scale with the overlay, at least 3 and 7. Example: scale 1 gives 4 and 8.
	double L = 4 * s, M = 4 + L;
	if (L <= 3) {
		L = 3;
		M = 7;
	}
	QRectF vertex0(polygon[0].x() - M, polygon[0].y() - M, 2 * M, 2 * M);
	// When vertex 0 falls onto the centre text, that text moves down by L + 6.
	if (vertex0.intersects(QRectF(c.x() - 0.5 * b1.width() - 4, y0 - 2, b1.width() + 8, b1.height() + 4)))
		y0 += L + 6;
	double e = cellEccentricity.size() > (size_t)kCentreCell ? cellEccentricity[kCentreCell] : 0;
	double a = cellOrientation.size() > (size_t)kCentreCell ? cellOrientation[kCentreCell] : 0;
	centre.has_shape = cellEccentricity.size() > (size_t)kCentreCell && e > 0;
	// Counts are shown when any centre count is positive.
	centre.has_counts = centerFound > 0 || centerUsed > 0 || centerDropped > 0;
	centre.lines = inspection_label_lines(centerHfd, centre.has_shape, e, a, centre.has_counts, centerFound, centerUsed, centerDropped);
	QColor shape = elongation_axis(elongation_class(e));
	centre.shape_colour = colour(shape.red(), shape.green(), shape.blue(), 220);
	QSizeF size = label_size(centre, label_font, small_font);
	double middle = y0 + 6 + 0.5 * b1.height();
	// The box is centred horizontally on the overlay and vertically on the centre text's middle.
	centre.rect = QRectF(c.x() - size.width() / 2, middle - size.height() / 2, size.width(), size.height());
	draw_label_box(painter, centre, label_font, small_font, fill, white, grey);
}
