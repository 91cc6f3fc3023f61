/*
 * Draws a rotator as a dial: a limit ring or arc, ticks every 10°, and a camera-frame rectangle
 * and pointer at the current angle, with an outlined pointer and a dashed frame for a target. Each
 * setter stores a value and repaints. start_rotator_motion and stop_rotator_motion run a 500 ms
 * timer that makes the pointer colour blink. With picking enabled, a left press or drag turns the
 * mouse position into a target angle through rotator_pick, shows it and emits targetPicked. Centre
 * and radius come from aligned_square and rotator_dial_radius, so they follow the widget size and
 * alignment.
 */
#include "rotator_view.h"

#include <math.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "dome_geometry.h"

RotatorView::RotatorView(QWidget *parent) : QWidget(parent) {
	setMinimumSize(140, 140);
	setCursor(Qt::PointingHandCursor);
	m_blink.setInterval(500);
	connect(&m_blink, &QTimer::timeout, this, [this]() {
		m_blink_phase = !m_blink_phase;
		update();
	});
}

RotatorView::~RotatorView() {
	m_blink.stop();
}

void RotatorView::set_rotator_position(double angle) {
	m_position = angle;
	update();
}

void RotatorView::set_rotator_target(double angle) {
	m_target = angle;
	m_target_visible = true;
	update();
}

void RotatorView::set_rotator_target_visible(bool visible) {
	m_target_visible = visible;
	update();
}

void RotatorView::set_rotator_limits(double minimum, double maximum) {
	// Rejects min >= max and NaN, since those comparisons are false, and keeps the old limits.
	if (!(minimum < maximum))
		return;
	m_minimum = minimum;
	m_maximum = maximum;
	update();
}

void RotatorView::start_rotator_motion() {
	m_moving = true;
	// A blink already running keeps its phase, so repeated motion updates do not restart it.
	if (!m_blink.isActive()) {
		m_blink_phase = true;
		m_blink.start();
	}
	update();
}

void RotatorView::stop_rotator_motion() {
	m_moving = false;
	m_blink.stop();
	// Phase false puts the pointer back to pointer_color.
	m_blink_phase = false;
	update();
}

void RotatorView::set_rotator_reversed(bool reversed) {
	m_reversed = reversed;
	update();
}

void RotatorView::set_rotator_pick_enabled(bool enabled) {
	m_pick_enabled = enabled;
	setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void RotatorView::set_frame_aspect(double aspect) {
	if (aspect > 0) {
		m_frame_aspect = aspect;
		update();
	}
}

void RotatorView::set_title(const QString &title) {
	m_title = title;
	update();
}

void RotatorView::set_show_position_text(bool show) {
	m_show_position_text = show;
	update();
}

void RotatorView::set_show_labels(bool show) {
	m_show_labels = show;
	update();
}

void RotatorView::set_alignment(int alignment) {
	m_alignment = alignment;
	update();
}

void RotatorView::set_background_color(const QColor &color) {
	store(background_color, color);
}

void RotatorView::set_ring_color(const QColor &color) {
	store(ring_color, color);
}

void RotatorView::set_tick_color(const QColor &color) {
	store(tick_color, color);
}

void RotatorView::set_pointer_color(const QColor &color) {
	store(pointer_color, color);
}

void RotatorView::set_frame_fill_color(const QColor &color) {
	store(frame_fill_color, color);
}

void RotatorView::set_target_color(const QColor &color) {
	store(target_color, color);
}

void RotatorView::set_text_color(const QColor &color) {
	store(text_color, color);
}

void RotatorView::set_motion_color(const QColor &color) {
	store(motion_color, color);
}

double RotatorView::side() const {
	return aligned_square(width(), height(), m_alignment).side;
}

QPointF RotatorView::centre() const {
	square_area a = aligned_square(width(), height(), m_alignment);
	return QPointF(a.x + a.side / 2, a.y + a.side / 2);
}

void RotatorView::pick(const QPointF &at) {
	QPointF c = centre();
	double angle = rotator_pick(c.x(), c.y(), at.x(), at.y(), m_reversed, m_minimum, m_maximum);
	m_target = angle;
	m_target_visible = true;
	update();
	// Every pick, including each move of a drag, emits targetPicked, so listeners receive a stream
	// of angles while dragging.
	emit targetPicked(angle);
}

void RotatorView::mousePressEvent(QMouseEvent *event) {
	if (event->button() != Qt::LeftButton) {
		QWidget::mousePressEvent(event);
		return;
	}
	// Set even with picking off; paintEvent uses it to show the dashed target frame until release.
	m_dragging = true;
	if (m_pick_enabled)
		pick(event->pos());
	event->accept();
}

void RotatorView::mouseMoveEvent(QMouseEvent *event) {
	if (!(event->buttons() & Qt::LeftButton) || !m_pick_enabled) {
		QWidget::mouseMoveEvent(event);
		return;
	}
	pick(event->pos());
	event->accept();
}

void RotatorView::mouseReleaseEvent(QMouseEvent *event) {
	if (event->button() != Qt::LeftButton || !m_dragging) {
		QWidget::mouseReleaseEvent(event);
		return;
	}
	m_dragging = false;
	// Repaints so the dashed target frame goes once dragging ends.
	update();
	event->accept();
}

namespace {

// Screen direction of a dial angle: counter-clockwise from the right, degrees.
double screen_angle(double angle, bool reversed) {
	// Dial 0 is up. Unreversed, 90 maps to 0 (right), so angles grow clockwise on screen;
	// reversed, 90 maps to 180 (left).
	return reversed ? 90 + angle : 90 - angle;
}

QPointF on_dial(const QPointF &c, double q, double theta) {
	double t = theta * M_PI / 180;
	// y is subtracted because screen y grows downwards.
	return QPointF(c.x() + q * cos(t), c.y() - q * sin(t));
}

QPolygonF pointer(const QPointF &c, double r, double angle, bool reversed) {
	QPolygonF p;
	p << on_dial(c, 0.8 * r, screen_angle(angle - 5, reversed)) << on_dial(c, 0.985 * r, screen_angle(angle, reversed))
	  << on_dial(c, 0.8 * r, screen_angle(angle + 5, reversed));
	return p;
}

}

void RotatorView::paintEvent(QPaintEvent *) {
	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing);
	if (background_color.alpha() > 0)
		painter.fillRect(rect(), background_color);
	double s = side(), r = rotator_dial_radius(s);
	// A dial this small draws only the background.
	if (r <= 4)
		return;
	QPointF c = centre();
	QPen ring(ring_color, std::max(0.022 * r, 1.0));
	ring.setCapStyle(Qt::FlatCap);
	painter.setPen(ring);
	painter.setBrush(Qt::NoBrush);
	QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
	if (m_maximum - m_minimum >= 360) {
		painter.drawEllipse(circle);
	} else {
		// The start from the largest limit taken within a turn, the span below
		// a turn: their sixteenths of a degree fit an int however far the
		// server's limits lie.
		double from = screen_angle(dome_normalise_azimuth(m_maximum), m_reversed), span = (m_maximum - m_minimum) * (m_reversed ? -1 : 1);
		// Qt arcs count sixteenths of a degree counter-clockwise. With limits -90 to 90,
		// unreversed, the arc starts at screen 0 (right) with span 180, so drawArc(…, 0, 2880)
		// runs over the top, covering dial 90 through 0 to -90.
		painter.drawArc(circle, (int)lround(from * 16), (int)lround(span * 16));
	}
	painter.setPen(QPen(tick_color, std::max(0.012 * r, 0.8)));
	for (int a = 0; a < 360; a += 10) {
		double theta = screen_angle(a, m_reversed);
		// Ticks at multiples of 90 reach further in, to 0.84 r.
		painter.drawLine(on_dial(c, 0.965 * r, theta), on_dial(c, a % 90 ? 0.9 * r : 0.84 * r, theta));
	}
	QFont font = painter.font();
	font.setPointSizeF(std::max(0.11 * r, 6.0));
	if (m_show_labels) {
		painter.setFont(font);
		painter.setPen(text_color);
		for (int a = 0; a < 360; a += 90) {
			QPointF at = on_dial(c, 0.72 * r, screen_angle(a, m_reversed));
			painter.drawText(QRectF(at.x() - 40, at.y() - 20, 80, 40), Qt::AlignCenter, QString::number(a));
		}
	}
	// While moving, the blink timer alternates the pointer and motion colours.
	QColor pointer_now = m_moving && m_blink_phase ? motion_color : pointer_color;
	double aspect = m_frame_aspect > 0 ? m_frame_aspect : 4.0 / 3.0;
	// These are the frame's half sizes: r 100 with aspect 1.5 gives 47 by 31.3 px. An unset or
	// non-positive aspect falls back to 4:3.
	double hw = 0.47 * r, hh = 0.47 * r / aspect, l = std::max(0.11 * r, 4.0);
	auto draw_frame = [&](double angle, const QPen &pen, const QBrush &fill, const QBrush &triangle) {
		painter.save();
		painter.translate(c);
		// QPainter rotates clockwise for positive angles, matching screen_angle, and the angle is
		// negated when reversed; the triangle on the top edge marks the frame's upper side.
		painter.rotate(m_reversed ? -angle : angle);
		painter.setPen(pen);
		painter.setBrush(fill);
		painter.drawRect(QRectF(-hw, -hh, 2 * hw, 2 * hh));
		QPolygonF top;
		top << QPointF(-l, -hh) << QPointF(0, -hh - 0.9 * l) << QPointF(l, -hh);
		painter.setBrush(triangle);
		painter.drawPolygon(top);
		painter.restore();
	};
	QColor fill = frame_fill_color;
	fill.setAlphaF(0.92);
	QPen frame_pen(pointer_now, std::max(0.022 * r, 1.0));
	frame_pen.setJoinStyle(Qt::MiterJoin);
	draw_frame(m_position, frame_pen, fill, pointer_now);
	// Angles are reduced with fmod and count as the same within 0.05°.
	bool differs = fabs(fmod(m_target, 360.0) - fmod(m_position, 360.0)) > 0.05;
	// The dashed target frame shows only during motion or a drag, while the outlined target
	// pointer shows whenever the target differs.
	if (m_target_visible && differs && (m_moving || m_dragging)) {
		QPen dashed(target_color, std::max(0.016 * r, 1.0), Qt::DashLine);
		draw_frame(m_target, dashed, Qt::NoBrush, Qt::NoBrush);
	}
	painter.setPen(Qt::NoPen);
	painter.setBrush(pointer_now);
	painter.drawPolygon(pointer(c, r, m_position, m_reversed));
	if (m_target_visible && differs) {
		QPen outline(target_color, std::max(0.022 * r, 1.2));
		outline.setJoinStyle(Qt::MiterJoin);
		painter.setPen(outline);
		painter.setBrush(Qt::NoBrush);
		painter.drawPolygon(pointer(c, r, m_target, m_reversed));
	}
	font.setPointSizeF(std::max(0.14 * r, 7.0));
	painter.setFont(font);
	painter.setPen(text_color);
	if (m_show_position_text)
		painter.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter, QString::number(m_position, 'f', 2) + "°");
	if (!m_title.isEmpty())
		painter.drawText(QRectF(0, 2, width() - 4, height() - 2), Qt::AlignLeft | Qt::AlignTop, m_title);
}
