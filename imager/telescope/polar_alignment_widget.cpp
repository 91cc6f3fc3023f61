// PolarAlignmentWidget: paints everything from its members at each paint;
// the geometry, scales, arrows and texts come from polar_view_geometry.
#include "polar_alignment_widget.h"

#include <math.h>

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygon>

PolarAlignmentWidget::PolarAlignmentWidget(QWidget *parent) : QWidget(parent), m_scales(default_polar_scales()) {
	setMinimumSize(360, 240);
	setBackgroundRole(QPalette::Base);
	setAutoFillBackground(true);
}

PolarAlignmentWidget::~PolarAlignmentWidget() = default;

// The total is the Euclidean length: altitude 3' and azimuth 4' give 5'. The scale is chosen from
// that total, and a negative answer from polar_scale_index becomes 0, so paintEvent never indexes
// m_scales with a negative index.
void PolarAlignmentWidget::set_polar_error(double altitude_error, double azimuth_error) {
	m_altitude_error = altitude_error;
	m_azimuth_error = azimuth_error;
	m_total_error = sqrt(altitude_error * altitude_error + azimuth_error * azimuth_error);
	m_scale_index = std::max(0, polar_scale_index(m_scales, m_total_error));
	update();
}

void PolarAlignmentWidget::set_error_valid(bool valid) {
	if (valid == m_error_valid)
		return;
	m_error_valid = valid;
	update();
}

void PolarAlignmentWidget::set_accuracy_warning(bool warning) {
	if (warning == m_accuracy_warning)
		return;
	m_accuracy_warning = warning;
	update();
}

// A translucent background is requested only below full opacity; the opacity value itself is
// applied to the painter in paintEvent.
void PolarAlignmentWidget::set_opacity(double opacity) {
	m_opacity = opacity;
	setAttribute(Qt::WA_TranslucentBackground, opacity < 1);
	update();
}

// Choosing a fixed colour turns colouring by error off, so marker_color returns this colour until
// set_color_by_error(true) is called.
void PolarAlignmentWidget::set_point_color(QColor color) {
	m_point_color = color;
	m_color_by_error = false;
	update();
}

// Clamped to 0..1 because it becomes the marker's fill alpha: 1.5 is stored as 1, -0.2 as 0.
void PolarAlignmentWidget::set_point_alpha(double alpha) {
	m_point_alpha = std::min(1.0, std::max(0.0, alpha));
	update();
}

void PolarAlignmentWidget::set_color_by_error(bool on) {
	m_color_by_error = on;
	update();
}

void PolarAlignmentWidget::set_good_color(QColor color) {
	m_good_color = color;
	update();
}

void PolarAlignmentWidget::set_warning_color(QColor color) {
	m_warning_color = color;
	update();
}

void PolarAlignmentWidget::set_bad_color(QColor color) {
	m_bad_color = color;
	update();
}

void PolarAlignmentWidget::set_background_color(QColor color) {
	m_background_color = color;
	update();
}

void PolarAlignmentWidget::set_grid_color(QColor color) {
	m_grid_color = color;
	update();
}

void PolarAlignmentWidget::set_text_color(QColor color) {
	m_text_color = color;
	update();
}

void PolarAlignmentWidget::set_title(QString title) {
	m_title = title;
	update();
}

// One colour, picked from the total error, serves both the marker and the readout arrows; any
// class other than good or warning is drawn in the bad colour.
QColor PolarAlignmentWidget::marker_color() const {
	if (!m_color_by_error)
		return m_point_color;
	switch (polar_error_class_of(m_total_error)) {
	case POLAR_ERROR_GOOD:
		return m_good_color;
	case POLAR_ERROR_WARNING:
		return m_warning_color;
	default:
		return m_bad_color;
	}
}

// The target geometry is recomputed from width and height at each paint, so a resize only needs a
// repaint.
void PolarAlignmentWidget::resizeEvent(QResizeEvent *event) {
	QWidget::resizeEvent(event);
	update();
}

void PolarAlignmentWidget::paint_target(QPainter &painter, const polar_target &t, double outer) {
	QPen axes(m_grid_color, 1, Qt::DashLine);
	painter.setPen(axes);
	painter.drawLine(QPointF(t.cx, t.cy - t.radius), QPointF(t.cx, t.cy + t.radius));
	painter.drawLine(QPointF(t.cx - t.radius, t.cy), QPointF(t.cx + t.radius, t.cy));
	painter.setPen(QPen(m_grid_color, 1.5));
	painter.setBrush(Qt::NoBrush);
	painter.drawEllipse(QPointF(t.cx, t.cy), 6, 6);
	painter.setPen(Qt::NoPen);
	painter.setBrush(m_grid_color);
	painter.drawEllipse(QPointF(t.cx, t.cy), 4, 4);
	QFont font = painter.font();
	font.setPointSizeF(font.pointSizeF() + 1);
	QFontMetrics metrics(font);
	const double angle = 40 * M_PI / 180;
	for (double ring : m_scales[m_scale_index].rings) {
		// Rings scale linearly, so the outermost ring, equal to outer, lands on the target radius:
		// with outer 60 and radius 100, a ring of 30 is drawn at 50 px.
		double r = ring / outer * t.radius;
		painter.setPen(QPen(m_grid_color, 1.5));
		painter.setBrush(Qt::NoBrush);
		painter.drawEllipse(QPointF(t.cx, t.cy), r, r);
		painter.setFont(font);
		painter.setPen(m_text_color);
		// Each label sits 40 degrees above the horizontal to the right of the centre, raised by
		// half the text height; y is subtracted because screen y grows downward.
		QPointF at(t.cx + r * cos(angle), t.cy - r * sin(angle) - metrics.height() / 2.0 - 1);
		painter.drawText(at, QString::fromStdString(polar_ring_label(ring)));
	}
}

void PolarAlignmentWidget::paint_marker(QPainter &painter, const polar_target &t, double outer) {
	QColor color = marker_color();
	QColor fill = color;
	fill.setAlphaF(m_point_alpha);
	polar_point p;
	// Nothing is drawn when polar_marker_drawn returns false for the position computed from the
	// errors.
	if (!polar_marker_drawn(polar_marker_position(t, outer, m_altitude_error, m_azimuth_error), width(), height(), &p))
		return;
	painter.setPen(QPen(color, 1.5));
	painter.setBrush(fill);
	painter.drawEllipse(QPointF(p.x, p.y), 6, 6);
	int x = (int)p.x, y = (int)p.y;   // within the view and its margin
	painter.setPen(QPen(color, 1.5));
	// Four 2 px ticks, one on each side, leave a small gap outside the 6 px circle.
	painter.drawLine(x - 8, y, x - 6, y);
	painter.drawLine(x + 7, y, x + 9, y);
	painter.drawLine(x, y - 8, x, y - 6);
	painter.drawLine(x, y + 7, x, y + 9);
}

void PolarAlignmentWidget::paint_readouts(QPainter &painter, const polar_target &t) {
	int x0 = polar_readout_x(t);
	QFont font = painter.font();
	font.setPointSize(m_readout_font_size);
	font.setBold(false);
	painter.setFont(font);
	QFontMetrics metrics(font);
	struct {
		double error;
		int line;
		std::vector<polar_int_point> arrow;
	} rows[] = { { m_azimuth_error, t.cy - 20, polar_azimuth_arrow(x0, t.cy, m_azimuth_error) },
		{ m_altitude_error, t.cy + 20, polar_altitude_arrow(x0, t.cy, m_altitude_error) } };
	QColor color = marker_color();
	for (auto &row : rows) {
		// Places the text so it is centred vertically on row.line: half the font height down, less
		// the descent.
		double baseline = row.line + metrics.height() / 2.0 - metrics.descent();
		if (m_error_valid) {
			painter.setPen(Qt::NoPen);
			painter.setBrush(color);
			// An empty arrow is drawn as a dot instead of a polygon.
			if (row.arrow.empty()) {
				painter.drawEllipse(QPointF(x0 + 16, row.line), 7, 7);
			} else {
				QPolygon polygon;
				for (const polar_int_point &p : row.arrow)
					polygon << QPoint(p.x, p.y);
				painter.drawPolygon(polygon);
			}
		}
		painter.setPen(m_text_color);
		// Without a valid error neither arrow nor dot is drawn and the text reads N/A.
		QString text = m_error_valid ? QString::fromStdString(polar_value_text(row.error)) : QString("N/A");
		painter.drawText(QPointF(x0 + 38, baseline), text);
	}
}

// Without the icon resource: an amber triangle with "!" in the same place.
static void paint_warning_sign(QPainter &painter) {
	// The triangle spans 11..33 px, inside the 24 px square the icon fills at (10, 10).
	QPolygonF triangle;
	triangle << QPointF(22, 11) << QPointF(33, 32) << QPointF(11, 32);
	painter.setPen(Qt::NoPen);
	painter.setBrush(QColor(255, 180, 0));
	painter.drawPolygon(triangle);
	painter.setPen(QPen(Qt::black, 2));
	painter.drawLine(QPointF(22, 17), QPointF(22, 25));
	painter.drawPoint(QPointF(22, 29));
}

void PolarAlignmentWidget::paintEvent(QPaintEvent *) {
	QPainter painter(this);
	painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
	// Opacity and the rounded clip are set first, so they apply to everything painted after.
	painter.setOpacity(m_opacity);
	QPainterPath clip;
	clip.addRoundedRect(QRectF(rect()), 6, 6);
	painter.setClipPath(clip);
	painter.fillRect(rect(), m_background_color);
	polar_target target = polar_target_geometry(width(), height());
	// The outermost ring of the current scale is the error the target's radius stands for; rings
	// and marker share it.
	double outer = m_scales[m_scale_index].rings.back();
	QFont base = painter.font();
	paint_target(painter, target, outer);
	if (m_error_valid)
		paint_marker(painter, target, outer);
	// paint_target leaves its enlarged label font set, so the base font is restored before the
	// readouts.
	painter.setFont(base);
	paint_readouts(painter, target);
	QFont title = base;
	title.setPointSize(m_title_font_size);
	title.setBold(true);
	painter.setFont(title);
	painter.setPen(m_text_color);
	QFontMetrics metrics(title);
	// Right-aligned 12 px from the right edge, with its top 12 px from the top.
	painter.drawText(QPointF(width() - 12 - metrics.horizontalAdvance(m_title), metrics.ascent() + 12), m_title);
	if (m_accuracy_warning) {
		// Loaded from the resource at each paint while the warning is on; the drawn sign stands in
		// when the image is missing.
		QPixmap warning(":/resource/warning.png");
		if (!warning.isNull())
			painter.drawPixmap(10, 10, warning.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
		else
			paint_warning_sign(painter);
	}
}
