// RotatorView: the rotator dial of the telescope tab. Its allowed range as
// an arc, the position as a turned camera frame with a pointer on the rim,
// a target as a dashed frame and an outlined pointer; pressing or dragging
// picks a target within the range and emits targetPicked.
#ifndef ZEL_ROTATOR_VIEW_H
#define ZEL_ROTATOR_VIEW_H

#include <QColor>
#include <QTimer>
#include <QWidget>

// Holds the dial's state in plain members, which the inline getters return unchanged; the setters,
// paint and mouse handlers are declared here and live with the implementation.
class RotatorView : public QWidget {
	Q_OBJECT
public:
	explicit RotatorView(QWidget *parent = nullptr);
	~RotatorView() override;

	void set_rotator_position(double angle);
	void set_rotator_target(double angle);
	void set_rotator_target_visible(bool visible);
	void set_rotator_limits(double minimum, double maximum);
	void start_rotator_motion();
	void stop_rotator_motion();
	void set_rotator_reversed(bool reversed);
	void set_rotator_pick_enabled(bool enabled);
	void set_frame_aspect(double aspect);
	void set_title(const QString &title);
	void set_show_position_text(bool show);
	void set_show_labels(bool show);
	void set_alignment(int alignment);
	void set_background_color(const QColor &color);
	void set_ring_color(const QColor &color);
	void set_tick_color(const QColor &color);
	void set_pointer_color(const QColor &color);
	void set_frame_fill_color(const QColor &color);
	void set_target_color(const QColor &color);
	void set_text_color(const QColor &color);
	void set_motion_color(const QColor &color);

	double position() const { return m_position; }
	double target() const { return m_target; }
	bool target_visible() const { return m_target_visible; }
	double minimum() const { return m_minimum; }
	double maximum() const { return m_maximum; }
	bool moving() const { return m_moving; }
	bool reversed() const { return m_reversed; }
	bool pick_enabled() const { return m_pick_enabled; }
	bool dragging() const { return m_dragging; }
	// Blinking is not a stored flag: it reports whether the m_blink timer is running, so it
	// follows every start and stop of that timer.
	bool blinking() const { return m_blink.isActive(); }

	// The minimum and preferred sizes are both 140 by 140, so a layout starts the dial as that
	// square and does not shrink it below that.
	QSize minimumSizeHint() const override { return QSize(140, 140); }
	QSize sizeHint() const override { return QSize(140, 140); }

signals:
	void targetPicked(double angle);

protected:
	void paintEvent(QPaintEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;

private:
	// The default alpha of 0 makes the background colour fully transparent until another colour is
	// set.
	QColor background_color{ 0, 0, 0, 0 };
	QColor ring_color{ 190, 200, 214 };
	// The fourth value is alpha, so the default tick colour is translucent at 115 of 255.
	QColor tick_color{ 190, 195, 205, 115 };
	QColor pointer_color{ 188, 191, 198 };
	QColor frame_fill_color{ 24, 44, 68 };
	QColor target_color{ 80, 200, 120 };
	QColor text_color{ 190, 195, 205 };
	QColor motion_color{ 226, 186, 108 };

	// Assigns the member and schedules a repaint; Qt merges several update() calls made before the
	// next paint event into one. Both arguments deduce T, so a value of another type, such as an
	// int literal for a double member, needs a cast.
	template <class T> void store(T &member, const T &value) {
		member = value;
		update();
	}
	void pick(const QPointF &at);
	QPointF centre() const;
	double side() const;

	double m_position = 0, m_target = 0;
	bool m_target_visible = false;
	// The default range is the full 0 to 360.
	double m_minimum = 0, m_maximum = 360;
	bool m_moving = false, m_reversed = false, m_pick_enabled = true, m_dragging = false;
	// Width over height of the camera frame, 4:3 by default.
	double m_frame_aspect = 4.0 / 3.0;
	QString m_title;
	bool m_show_position_text = true, m_show_labels = true;
	int m_alignment = 132;
	// Held by value, so the timer is destroyed with the widget without needing a parent.
	QTimer m_blink;
	bool m_blink_phase = false;
};

#endif
