// DomeView: the dome and the telescope seen from above, and whether the
// telescope sees the sky through the dome's opening. The geometry is
// dome_geometry.h's; this widget keeps the values, blinks while the dome
// moves and paints the layers.
#ifndef ZEL_DOME_VIEW_H
#define ZEL_DOME_VIEW_H

#include <QColor>
#include <QTimer>
#include <QWidget>

#include "dome_geometry.h"

// One dome_model owned by the widget. Every public setter schedules a repaint, and the cached
// layout values are refreshed only by paintEvent.
class DomeView : public QWidget {
	Q_OBJECT
public:
	explicit DomeView(QWidget *parent = nullptr);
	~DomeView() override;

	void set_dome_dimensions(double radius, double shutter_width, double offset_ns, double offset_ew, double offset_vertical, double ota_offset);
	void set_dome_type(int type);
	void set_dome_latitude(double latitude);
	void set_dome_side_of_pier(int side);
	void set_dome_tube_length(double length);
	void set_dome_aperture(double aperture);
	void set_dome_azimuth(double azimuth);
	void set_dome_shutter(double position);
	void set_dome_telescope(double azimuth, double altitude);
	// One value alone, as the pairs above store it.
	void set_dome_radius(double radius);
	void set_dome_shutter_width(double width);
	void set_dome_offset_ns(double offset);
	void set_dome_offset_ew(double offset);
	void set_dome_offset_vertical(double offset);
	void set_dome_ota_offset(double offset);
	void set_dome_shutter_open(bool open);
	void set_dome_telescope_azimuth(double azimuth);
	void set_dome_telescope_altitude(double altitude);
	// Blinking lasts while either motion is flagged; each start needs its matching stop to end it.
	void start_shutter_motion();
	void stop_shutter_motion();
	void start_azimuth_motion();
	void stop_azimuth_motion();
	void set_show_telescope(bool show);
	void set_show_title(bool show);
	void set_show_status(bool show);
	void set_show_compass(bool show);
	void set_title(const QString &title);
	void set_dome_opacity(double opacity);
	void set_alignment(int alignment);
	void set_background_color(const QColor &color);
	void set_dome_color(const QColor &color);
	void set_sky_color(const QColor &color);
	void set_telescope_color(const QColor &color);
	void set_text_color(const QColor &color);
	void set_ok_color(const QColor &color);
	void set_alert_color(const QColor &color);
	void set_motion_color(const QColor &color);

	// The reference follows later setter calls.
	const dome_model &model() const { return m_model; }
	bool shutter_moving() const { return m_shutter_moving; }
	bool azimuth_moving() const { return m_azimuth_moving; }
	// True only while the shutter or azimuth motion flag is set.
	bool blinking() const { return m_blink.isActive(); }
	// The scale and centre come from the last paint; before any paint they are 1.0 and (0,0).
	double scale() const { return m_scale; }
	QPointF centre() const { return QPointF(m_centre_x, m_centre_y); }
	// A point in metres on the widget, as the last paint placed it.
	QPointF to_screen(double x, double y) const;
	QString status_text(bool *ok) const;

	QSize minimumSizeHint() const override { return QSize(220, 220); }
	QSize sizeHint() const override { return QSize(220, 220); }

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	// The transparent default makes paintEvent skip the background fill.
	QColor background_color{ 0, 0, 0, 0 };
	QColor dome_color{ 190, 200, 214 };
	QColor sky_color{ 24, 44, 68 };
	QColor telescope_color{ 188, 191, 198 };
	QColor text_color{ 190, 195, 205 };
	QColor ok_color{ 80, 200, 120 };
	QColor alert_color{ 226, 96, 82 };
	QColor motion_color{ 226, 186, 108 };

	// Both arguments deduce T, so the value must already have the member's type, as with the 1.0 :
	// 0.0 passed for the double shutter.
	template <class T> void store(T &member, const T &value) {
		member = value;
		update();
	}
	void update_layout();
	void update_blink();
	QPainterPath opening_path(double position) const;
	void paint_compass(QPainter &painter);
	void paint_telescope(QPainter &painter);
	void paint_roof(QPainter &painter, const QPainterPath &opening);
	void paint_rim_and_shutters(QPainter &painter);
	void paint_hit(QPainter &painter);
	void paint_texts(QPainter &painter);

	dome_model m_model;
	// The phase changes only while the timer runs; it is true when moving parts show the motion
	// colour.
	bool m_shutter_moving = false, m_azimuth_moving = false, m_blink_phase = false;
	QTimer m_blink;
	bool m_show_telescope = true, m_show_title = true, m_show_status = true, m_show_compass = true;
	QString m_title = "Dome";
	// This value stays within 0 to 1 once set_dome_opacity has run.
	double m_opacity = 0.35;
	// Passed unchanged to aligned_square.
	int m_alignment = 132;
	// Filled by update_layout at each paint.
	double m_centre_x = 0, m_centre_y = 0, m_scale = 1.0;
	double m_square_x = 0, m_square_y = 0, m_side = 0;
};

#endif
