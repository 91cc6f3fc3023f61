/*
 * A top-down picture of a dome and its telescope. Setters store values in a dome_model and
 * schedule a repaint. Geometry questions such as scale, slit width, telescope origin, beam hit and
 * required azimuth go to functions from dome_geometry.h. Each paintEvent recomputes the layout
 * square and scale, then paints in a fixed order: background, compass, sky through the opening,
 * crosshair, telescope, roof with the opening cut out, rim and shutters, hit marker and texts.
 * Start and stop motion calls drive a 500 ms timer whose phase tints the moving parts.
 */
#include "dome_view.h"

#include <math.h>

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

DomeView::DomeView(QWidget *parent) : QWidget(parent) {
	// The timer is only configured here; update_blink starts it when a motion begins.
	setMinimumSize(220, 220);
	m_blink.setInterval(500);
	connect(&m_blink, &QTimer::timeout, this, [this]() {
		m_blink_phase = !m_blink_phase;
		update();
	});
}

DomeView::~DomeView() {
	m_blink.stop();
}

// A radius that is no finite number is none: the view says so.
static double finite_radius(double radius) {
	return isfinite(radius) ? radius : 0;
}

void DomeView::set_dome_dimensions(double radius, double shutter_width, double offset_ns, double offset_ew, double offset_vertical, double ota_offset) {
	// Only the radius is checked; the other five values are stored as given, with a single repaint
	// for all six.
	m_model.radius = finite_radius(radius);
	m_model.shutter_width = shutter_width;
	m_model.offset_ns = offset_ns;
	m_model.offset_ew = offset_ew;
	m_model.offset_vertical = offset_vertical;
	m_model.ota_offset = ota_offset;
	update();
}

void DomeView::set_dome_type(int type) {
	m_model.type = type;
	update();
}

void DomeView::set_dome_latitude(double latitude) {
	m_model.latitude = latitude;
	update();
}

void DomeView::set_dome_side_of_pier(int side) {
	m_model.side_of_pier = side;
	update();
}

void DomeView::set_dome_tube_length(double length) {
	m_model.tube_length = length;
	update();
}

void DomeView::set_dome_aperture(double aperture) {
	m_model.aperture = aperture;
	update();
}

void DomeView::set_dome_azimuth(double azimuth) {
	m_model.dome_azimuth = dome_normalise_azimuth(azimuth);
	update();
}

// From closed (0) to open (1); no number reads as closed.
void DomeView::set_dome_shutter(double position) {
	// Infinities clamp too: +inf stores 1, -inf stores 0, and 1.3 stores 1.
	m_model.shutter = isnan(position) ? 0.0 : std::min(std::max(position, 0.0), 1.0);
	update();
}

void DomeView::set_dome_telescope(double azimuth, double altitude) {
	m_model.telescope_azimuth = dome_normalise_azimuth(azimuth);
	m_model.telescope_altitude = std::min(std::max(altitude, -90.0), 90.0);
	update();
}

void DomeView::set_dome_radius(double radius) {
	// The single-value setters apply the same normalising and clamping as the combined setters, so
	// both routes store identical values.
	store(m_model.radius, finite_radius(radius));
}

void DomeView::set_dome_shutter_width(double width) {
	store(m_model.shutter_width, width);
}

void DomeView::set_dome_offset_ns(double offset) {
	store(m_model.offset_ns, offset);
}

void DomeView::set_dome_offset_ew(double offset) {
	store(m_model.offset_ew, offset);
}

void DomeView::set_dome_offset_vertical(double offset) {
	store(m_model.offset_vertical, offset);
}

void DomeView::set_dome_ota_offset(double offset) {
	store(m_model.ota_offset, offset);
}

void DomeView::set_dome_shutter_open(bool open) {
	// Only fully open (1) or closed (0) can be set this way; set_dome_shutter gives the positions
	// in between.
	store(m_model.shutter, open ? 1.0 : 0.0);
}

void DomeView::set_dome_telescope_azimuth(double azimuth) {
	store(m_model.telescope_azimuth, dome_normalise_azimuth(azimuth));
}

void DomeView::set_dome_telescope_altitude(double altitude) {
	store(m_model.telescope_altitude, std::min(std::max(altitude, -90.0), 90.0));
}

// Any motion keeps the blink timer running, none stops it.
void DomeView::update_blink() {
	if (m_shutter_moving || m_azimuth_moving) {
		// A second motion joining a running one leaves the timer and phase alone. A fresh start
		// sets the phase true, so the first repaint already shows the motion colour.
		if (!m_blink.isActive()) {
			m_blink_phase = true;
			m_blink.start();
		}
	} else if (m_blink.isActive()) {
		m_blink.stop();
		// The phase is cleared so the still dome is painted in its normal colours.
		m_blink_phase = false;
	}
	update();
}

void DomeView::start_shutter_motion() {
	// A repeated start or stop returns early without touching the timer or repainting.
	if (m_shutter_moving)
		return;
	m_shutter_moving = true;
	update_blink();
}

void DomeView::stop_shutter_motion() {
	if (!m_shutter_moving)
		return;
	m_shutter_moving = false;
	update_blink();
}

void DomeView::start_azimuth_motion() {
	if (m_azimuth_moving)
		return;
	m_azimuth_moving = true;
	update_blink();
}

void DomeView::stop_azimuth_motion() {
	if (!m_azimuth_moving)
		return;
	m_azimuth_moving = false;
	update_blink();
}

void DomeView::set_show_telescope(bool show) {
	m_show_telescope = show;
	update();
}

void DomeView::set_show_title(bool show) {
	m_show_title = show;
	update();
}

void DomeView::set_show_status(bool show) {
	m_show_status = show;
	update();
}

void DomeView::set_show_compass(bool show) {
	m_show_compass = show;
	update();
}

void DomeView::set_title(const QString &title) {
	m_title = title;
	update();
}

void DomeView::set_dome_opacity(double opacity) {
	// The opacity scales the roof's alpha and feeds the alpha of the rim, shutters and crosshair.
	m_opacity = std::min(std::max(opacity, 0.0), 1.0);
	update();
}

void DomeView::set_alignment(int alignment) {
	m_alignment = alignment;
	update();
}

void DomeView::set_background_color(const QColor &color) {
	store(background_color, color);
}

void DomeView::set_dome_color(const QColor &color) {
	store(dome_color, color);
}

void DomeView::set_sky_color(const QColor &color) {
	store(sky_color, color);
}

void DomeView::set_telescope_color(const QColor &color) {
	store(telescope_color, color);
}

void DomeView::set_text_color(const QColor &color) {
	store(text_color, color);
}

void DomeView::set_ok_color(const QColor &color) {
	store(ok_color, color);
}

void DomeView::set_alert_color(const QColor &color) {
	store(alert_color, color);
}

void DomeView::set_motion_color(const QColor &color) {
	store(motion_color, color);
}

QString DomeView::status_text(bool *ok) const {
	// The geometry's status string is passed through tr; dome_status_text is what sets ok.
	return tr(dome_status_text(m_model, ok).c_str());
}

void DomeView::update_layout() {
	square_area a = aligned_square(width(), height(), m_alignment);
	m_square_x = a.x;
	m_square_y = a.y;
	m_side = a.side;
	// The centre is the middle of the aligned square, not of the widget, when the widget is not
	// square.
	m_centre_x = a.x + a.side / 2;
	m_centre_y = a.y + a.side / 2;
	m_scale = dome_scale(m_model, a.side, m_show_compass);
}

QPointF DomeView::to_screen(double x, double y) const {
	// Model y points up and screen y points down. With the centre at (110,110) and a scale of 2,
	// the point (10,5) lands at (130,100).
	return QPointF(m_centre_x + x * m_scale, m_centre_y - y * m_scale);
}

namespace {

QColor with_alpha(QColor c, double alpha) {
	c.setAlphaF(std::min(std::max(alpha, 0.0), 1.0));
	return c;
}

// A rectangle in the frame turned with the dome: x across, y along the axis (up).
QRectF axis_rect(double left, double top, double right, double bottom) {
	// Negating y places a positive top above the centre on screen, and normalized orders the
	// corners. For example, axis_rect(-3,10,3,-2) spans (-3,-10) to (3,2).
	return QRectF(QPointF(left, -top), QPointF(right, -bottom)).normalized();
}

}

// The opening for a shutter position, in the frame turned by the dome
// azimuth about the centre (up = the opening's axis), in pixels.
QPainterPath DomeView::opening_path(double position) const {
	QPainterPath path;
	// Closed gives an empty path, so the roof later fills the whole disc.
	if (position <= 0)
		return path;
	double rs = m_model.radius * m_scale;
	QPainterPath disc;
	disc.addEllipse(QPointF(0, 0), rs, rs);
	if (m_model.type == 1) {
		path.moveTo(0, 0);
		// Angles are in degrees counterclockwise from the +x axis. The pie always ends at 180°,
		// and opening it extends its start toward 0°. At position 0.5 it runs from 90° (up) to
		// 180°.
		path.arcTo(QRectF(-rs, -rs, 2 * rs, 2 * rs), 180 - 180 * position, 180 * position);
		path.closeSubpath();
		return path;
	}
	if (m_model.type == 2) {
		// A central band, 0.93·position·rs to each side, cut to the disc; even fully open, thin
		// edges of roof remain.
		double h = 0.93 * position * rs;
		QPainterPath band;
		band.addRect(QRectF(-h, -rs - 1, 2 * h, 2 * rs + 2));
		return disc.intersected(band);
	}
	double sp = dome_half_slit_width(m_model) * m_scale;
	// m is the rim pen width, 5% of rs clamped to 2.5 to 9 px, matching paint_rim_and_shutters.
	// For example, rs = 100 gives m = 5.
	double m = std::min(std::max(0.05 * rs, 2.5), 9.0);
	QPainterPath slit;
	slit.addRoundedRect(axis_rect(-sp, rs + m + sp, sp, -sp), sp, sp);
	QPainterPath band;
	// The band narrows the slit to position·sp on each side of the axis, so the opening widens
	// from the centre line out.
	band.addRect(QRectF(-position * sp, -rs - m - sp - 1, 2 * position * sp, 2 * (rs + m + sp) + 2));
	return slit.intersected(disc).intersected(band);
}

void DomeView::paintEvent(QPaintEvent *) {
	QPainter painter(this);
	painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
	QPainterPath clip;
	clip.addRoundedRect(QRectF(rect()), 6, 6);
	painter.setClipPath(clip);
	// The default background is fully transparent, so nothing is filled.
	if (background_color.alpha() > 0)
		painter.fillRect(rect(), background_color);
	// Recomputed before any drawing because every later step reads the centre and scale.
	update_layout();
	if (m_model.radius <= 0) {
		painter.setPen(text_color);
		painter.drawText(rect(), Qt::AlignCenter, tr("No dome dimensions"));
		// Nothing else is painted, not even the title.
		return;
	}
	if (m_show_compass)
		paint_compass(painter);
	painter.save();
	painter.translate(m_centre_x, m_centre_y);
	// The sky is painted first in the frame turned by the dome azimuth. paint_roof reuses this
	// same path as a hole, so the sky shows through it.
	painter.rotate(m_model.dome_azimuth);
	QPainterPath opening = opening_path(m_model.shutter);
	painter.fillPath(opening, with_alpha(sky_color, 0.92));
	painter.restore();
	double rs = m_model.radius * m_scale;
	// At least 0.25 alpha: the default opacity of 0.35 gives 0.245, raised to 0.25.
	QPen cross(with_alpha(dome_color, std::max(0.7 * m_opacity, 0.25)), 1, Qt::DotLine);
	painter.setPen(cross);
	painter.drawLine(QPointF(m_centre_x, m_centre_y - rs), QPointF(m_centre_x, m_centre_y + rs));
	painter.drawLine(QPointF(m_centre_x - rs, m_centre_y), QPointF(m_centre_x + rs, m_centre_y));
	if (m_show_telescope)
		paint_telescope(painter);
	paint_roof(painter, opening);
	paint_rim_and_shutters(painter);
	if (m_show_telescope)
		paint_hit(painter);
	paint_texts(painter);
}

void DomeView::paint_compass(QPainter &painter) {
	double rs = m_model.radius * m_scale;
	painter.setPen(QPen(with_alpha(text_color, 0.45), 1));
	QPointF c(m_centre_x, m_centre_y);
	for (int a = 0; a < 360; a += 15) {
		// At the 15° step there are 24 ticks: 8 px at the cardinal points, 6 px at the diagonals,
		// and 3.5 px elsewhere.
		double length = a % 90 == 0 ? 8 : a % 45 == 0 ? 6 : 3.5;
		double t = a * M_PI / 180;
		// (sin, −cos) puts 0° straight up and 90° to the right on screen.
		QPointF d(sin(t), -cos(t));
		painter.drawLine(c + d * (rs + 3), c + d * (rs + 3 + length));
	}
	// The labels' font is theirs only: the texts drawn later start from the
	// painter's own.
	QFont restored = painter.font();
	QFont font = restored;
	// One point smaller than the painter's font, but never under 7.
	font.setPointSizeF(std::max(font.pointSizeF() - 1, 7.0));
	font.setWeight(75);
	painter.setFont(font);
	painter.setPen(text_color);
	const char *labels[] = { "N", "E", "S", "W" };
	for (int i = 0; i < 4; i++) {
		double t = i * M_PI / 2;
		QPointF at = c + QPointF(sin(t), -cos(t)) * (rs + 15);
		painter.drawText(QRectF(at.x() - 10, at.y() - 10, 20, 20), Qt::AlignCenter, labels[i]);
	}
	painter.setFont(restored);
}

void DomeView::paint_telescope(QPainter &painter) {
	dome_vec origin = dome_ota_origin(m_model);
	double altitude = m_model.telescope_altitude * M_PI / 180;
	double aperture = dome_effective_aperture(m_model) * m_scale;
	// The tube width is 1.15 times the aperture, with the aperture taken as at least 3 px and the
	// result as at least 4. An aperture of 20 px gives b = 23.
	double b = std::max(1.15 * std::max(aperture, 3.0), 4.0);
	double tube = dome_effective_tube_length(m_model);
	// The tube length shrinks with cos(altitude), so the tube nearly vanishes at the zenith.
	double length = tube * cos(altitude) * m_scale;
	// This is the half-height of the tilted round ends. At 30° altitude with b = 23 it is 0.5·11.5
	// = 5.75 px.
	double end = fabs(sin(altitude)) * b / 2;
	painter.save();
	painter.translate(to_screen(origin.x, origin.y));
	painter.rotate(m_model.telescope_azimuth);
	QPainterPath body;
	body.addRect(QRectF(-b / 2, -length / 2, b, length));
	if (end > 0.4) {
		// WindingFill lets the end ellipses join the body as one shape.
		body.addEllipse(QPointF(0, -length / 2), b / 2, end);
		body.addEllipse(QPointF(0, length / 2), b / 2, end);
		body.setFillRule(Qt::WindingFill);
	}
	QLinearGradient across(-b / 2, 0, b / 2, 0);
	across.setColorAt(0, telescope_color.darker(260));
	across.setColorAt(0.16, telescope_color.darker(155));
	across.setColorAt(0.36, telescope_color.lighter(112));
	across.setColorAt(0.6, telescope_color.darker(115));
	across.setColorAt(0.86, telescope_color.darker(195));
	across.setColorAt(1, telescope_color.darker(265));
	painter.setPen(QPen(telescope_color.darker(240), 1));
	painter.setBrush(across);
	painter.drawPath(body.simplified());
	if (end > 0.6) {
		painter.setPen(QPen(telescope_color.darker(235), 1));
		painter.setBrush(telescope_color.darker(140));
		// The darker back end sits at +length/2; the aperture is drawn at −length/2, which points
		// toward the telescope azimuth.
		painter.drawEllipse(QPointF(0, length / 2), b / 2, end);
	}
	double half = aperture / 2;
	painter.setPen(QPen(telescope_color.darker(170), 1.2));
	painter.setBrush(sky_color.darker(130));
	// Kept at least 0.8 px high so the aperture remains visible at altitude 0.
	painter.drawEllipse(QPointF(0, -length / 2), half, std::max(fabs(sin(altitude)) * half, 0.8));
	painter.restore();

	double rs = m_model.radius * m_scale;
	// The pivot radius is 2.2% of rs, clamped to 3 to 9 px.
	double pivot_r = std::min(std::max(0.022 * rs, 3.0), 9.0);
	dome_vec pivot = dome_mount_pivot(m_model);
	painter.setPen(QPen(telescope_color.darker(220), 1.2));
	painter.setBrush(telescope_color.darker(260));
	painter.drawEllipse(to_screen(pivot.x, pivot.y), pivot_r, pivot_r);

	dome_vec hit;
	if (!dome_intersect(m_model, &hit))
		return;
	dome_vec d = dome_telescope_direction(m_model);
	double horizontal = hypot(d.x, d.y);
	QPointF front = to_screen(origin.x, origin.y);
	// The beam starts half the projected tube ahead of the origin. When the direction is almost
	// vertical it starts at the origin, which avoids dividing by a near-zero length.
	if (horizontal > 1e-12)
		front = to_screen(origin.x + d.x / horizontal * tube * cos(altitude) / 2, origin.y + d.y / horizontal * tube * cos(altitude) / 2);
	QPen beam(dome_in_opening(m_model, hit) ? ok_color : alert_color, 1.6);
	beam.setDashPattern({ 4, 3 });
	painter.setPen(beam);
	painter.drawLine(front, to_screen(hit.x, hit.y));
}

void DomeView::paint_roof(QPainter &painter, const QPainterPath &opening) {
	double rs = m_model.radius * m_scale;
	double position = m_model.shutter;
	painter.save();
	painter.translate(m_centre_x, m_centre_y);
	painter.rotate(m_model.dome_azimuth);
	QPainterPath everything;
	// Clipping a large rectangle minus the opening, intersected with the rounded widget clip,
	// keeps the roof off the sky.
	everything.addRect(QRectF(-width() * 2, -height() * 2, width() * 4, height() * 4));
	painter.setClipPath(everything.subtracted(opening), Qt::IntersectClip);
	QRadialGradient roof(QPointF(0, 0), rs);
	// The roof is lighter at the centre (0.7 of the opacity) and fully opaque to the opacity at
	// the rim.
	roof.setColorAt(0, with_alpha(dome_color, 0.7 * m_opacity));
	roof.setColorAt(1, with_alpha(dome_color, m_opacity));
	painter.setBrush(roof);
	if (m_model.type == 1) {
		QColor outline = with_alpha(dome_color.darker(200), std::min(1.0, 0.35 + m_opacity));
		painter.setPen(QPen(outline, 1.2));
		double r1 = 0.965 * rs;
		// drawPie takes sixteenths of a degree. The inner half shell turns by −180·position
		// degrees: position 0 covers the top half, 0.5 the right half, and 1 lies over the fixed
		// bottom half.
		painter.drawPie(QRectF(-r1, -r1, 2 * r1, 2 * r1), (int)lround(-180 * position * 16), 180 * 16);   // position within 0 to 1
		painter.setPen(QPen(outline, 1.4));
		painter.drawPie(QRectF(-rs, -rs, 2 * rs, 2 * rs), -180 * 16, 180 * 16);
	} else {
		painter.setPen(Qt::NoPen);
		painter.drawEllipse(QPointF(0, 0), rs, rs);
	}
	painter.restore();
}

void DomeView::paint_rim_and_shutters(QPainter &painter) {
	double rs = m_model.radius * m_scale, position = m_model.shutter;
	double m = std::min(std::max(0.05 * rs, 2.5), 9.0);
	double sp = dome_half_slit_width(m_model) * m_scale;
	bool shutter_blink = m_shutter_moving && m_blink_phase;
	// The rim blinks while the dome turns. It also blinks for type 2 while the shutter moves once
	// it is at least 0.995 open.
	bool rim_blink = m_blink_phase && (m_azimuth_moving || (m_model.type == 2 && m_shutter_moving && position >= 0.995));
	double rim_alpha = std::min(1.0, m_opacity + 0.45);
	// With the default opacity of 0.35, the blinking rim alpha is 0.8.
	QColor rim = rim_blink ? with_alpha(motion_color, std::min(std::max(m_opacity + 0.45, 0.8), 1.0)) : with_alpha(dome_color, rim_alpha);
	// Shutter fill alpha is 0.5·opacity + 0.2, clamped to 0.5 to 0.75 while blinking and to 0.2 to
	// 0.75 otherwise. The default of 0.35 gives 0.5 and 0.375.
	QColor fill = shutter_blink ? with_alpha(motion_color, std::min(std::max(0.5 * m_opacity + 0.2, 0.5), 0.75)) : with_alpha(dome_color, std::min(std::max(0.5 * m_opacity + 0.2, 0.2), 0.75));
	QColor edge = shutter_blink ? with_alpha(motion_color.darker(160), 0.55) : with_alpha(dome_color.darker(165), 0.5);
	QColor seam = shutter_blink ? with_alpha(motion_color.darker(220), 0.95) : with_alpha(dome_color.darker(230), 0.9);

	painter.save();
	painter.translate(m_centre_x, m_centre_y);
	painter.rotate(m_model.dome_azimuth);
	painter.setBrush(Qt::NoBrush);
	painter.setPen(QPen(rim, m));
	if (m_model.type == 0 && sp > 0) {
		// The rim stops at the slit's edges. The radius is finite and sp
		// within 0.04 rs to rs: the gap lies within 0 to 90 degrees.
		double gap = asin(std::min(sp / rs, 1.0)) * 180 / M_PI;
		// Qt arcs start at 3 o'clock and run counterclockwise. For example, sp = 0.5·rs gives a
		// gap of 30°, so the arc starts at 120° and spans 300°, leaving 60° open around the top.
		painter.drawArc(QRectF(-rs, -rs, 2 * rs, 2 * rs), (int)lround((90 + gap) * 16), (int)lround((360 - 2 * gap) * 16));
	} else {
		painter.drawEllipse(QPointF(0, 0), rs, rs);
	}
	if (m_model.type == 0) {
		double leaf = 1.4 * sp;
		// Each leaf is 1.4·sp wide and slides out by position·sp. Closed, the leaves meet on the
		// axis; fully open, their inner edges reach ±sp, the slit's edges.
		QRectF left = axis_rect(-position * sp - leaf, rs + 0.1 * sp, -position * sp, -1.2 * sp);
		QRectF right = axis_rect(position * sp, rs + 0.1 * sp, position * sp + leaf, -1.2 * sp);
		for (const QRectF &r : { left, right }) {
			painter.fillRect(r, fill);
			// Ribs appear only on leaves wider than 7 px, spaced at least 7 px apart.
			if (leaf > 7) {
				painter.setPen(QPen(edge, 1));
				double step = std::max(0.1 * rs, 7.0);
				for (double y = r.top() + step; y < r.bottom(); y += step)
					painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
			}
			painter.setPen(QPen(edge, 1.5));
			painter.drawRect(r);
		}
		// The seam shows only while the leaves are within half a pixel of meeting.
		if (position * sp <= 0.5) {
			painter.setPen(QPen(seam, 2));
			painter.drawLine(QPointF(0, -(rs + 0.1 * sp)), QPointF(0, 1.2 * sp));
		}
	} else {
		if (shutter_blink) {
			QPainterPath moving;
			if (m_model.type == 1) {
				double r1 = 0.965 * rs;
				moving.moveTo(0, 0);
				// These are the same angles as paint_roof's inner pie, given here in degrees for
				// arcTo.
				moving.arcTo(QRectF(-r1, -r1, 2 * r1, 2 * r1), -180 * position, 180);
				moving.closeSubpath();
			} else {
				moving.addEllipse(QPointF(0, 0), rs, rs);
				moving = moving.subtracted(opening_path(position));
			}
			painter.fillPath(moving, with_alpha(motion_color, 0.35));
		}
		if (m_model.type == 2 && position <= 0.005) {
			painter.setPen(QPen(seam, 2));
			painter.drawLine(QPointF(0, -rs), QPointF(0, rs));
		}
	}
	painter.setBrush(Qt::NoBrush);
	// The full opening is always outlined, even when closed, with alpha rising from 0.8 closed to
	// 0.95 open.
	painter.setPen(QPen(with_alpha(sky_color.lighter(320), 0.15 * position + 0.8), 2));
	painter.drawPath(opening_path(1.0));
	painter.restore();
}

void DomeView::paint_hit(QPainter &painter) {
	dome_vec hit;
	if (m_model.radius <= 0 || !dome_intersect(m_model, &hit))
		return;
	bool clear = dome_in_opening(m_model, hit);
	QColor colour = clear ? ok_color : alert_color;
	painter.setPen(QPen(colour, 1.4));
	// A clear hit is filled with the ok colour at alpha 200/255; a blocked hit is filled black.
	painter.setBrush(clear ? with_alpha(ok_color, 200 / 255.0) : QColor(0, 0, 0));
	painter.drawEllipse(to_screen(hit.x, hit.y), 3.5, 3.5);
	double rs = m_model.radius * m_scale, a = dome_required_azimuth(m_model) * M_PI / 180;
	QPen tick(colour, 2.5);
	tick.setCapStyle(Qt::FlatCap);
	painter.setPen(tick);
	QPointF c(m_centre_x, m_centre_y), d(sin(a), -cos(a));
	// The tick spans 0.88 to 0.99 of the radius at the azimuth the dome needs, using the compass's
	// orientation where 0° is up.
	painter.drawLine(c + d * 0.88 * rs, c + d * 0.99 * rs);
}

void DomeView::paint_texts(QPainter &painter) {
	QFont font = painter.font();
	// One point smaller than the painter's font, but never under 7.5.
	font.setPointSizeF(std::max(font.pointSizeF() - 1, 7.5));
	if (m_show_title && !m_title.isEmpty()) {
		QFont bold = font;
		bold.setWeight(75);
		painter.setFont(bold);
		painter.setPen(text_color);
		// The title is placed at the widget's top left, not the square's, with its baseline at the
		// font ascent plus 6.
		painter.drawText(QPointF(6, painter.fontMetrics().ascent() + 6), m_title);
	}
	// The status is shown only alongside the telescope and is placed at the bottom left of the
	// layout square.
	if (m_show_status && m_show_telescope) {
		painter.setFont(font);
		bool ok = false;
		QString text = status_text(&ok);
		painter.setPen(ok ? ok_color : alert_color);
		painter.drawText(QPointF(m_square_x + 6, m_square_y + m_side - 6 - painter.fontMetrics().descent()), text);
	}
}
