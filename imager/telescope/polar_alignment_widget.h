// PolarAlignmentWidget: the painted polar-alignment error view. A target of
// scale rings with the error marker, the azimuth and altitude readouts with
// direction arrows, a title and an accuracy warning. Owned by its Qt parent.
#ifndef ZEL_POLAR_ALIGNMENT_WIDGET_H
#define ZEL_POLAR_ALIGNMENT_WIDGET_H

#include <QColor>
#include <QString>
#include <QWidget>

#include "polar_view_geometry.h"

class PolarAlignmentWidget : public QWidget {
	Q_OBJECT
public:
	explicit PolarAlignmentWidget(QWidget *parent = nullptr);
	~PolarAlignmentWidget() override;

	// Both in arc-minutes, signed.
	void set_polar_error(double altitude_error, double azimuth_error);
	void set_error_valid(bool valid);
	void set_accuracy_warning(bool warning);
	void set_opacity(double opacity);
	void set_point_color(QColor color);
	void set_point_alpha(double alpha);
	void set_color_by_error(bool on);
	void set_good_color(QColor color);
	void set_warning_color(QColor color);
	void set_bad_color(QColor color);
	void set_background_color(QColor color);
	void set_grid_color(QColor color);
	void set_text_color(QColor color);
	void set_title(QString title);

	double altitude_error() const { return m_altitude_error; }
	double azimuth_error() const { return m_azimuth_error; }
	double total_error() const { return m_total_error; }
	int scale_index() const { return m_scale_index; }
	bool error_valid() const { return m_error_valid; }
	bool accuracy_warning() const { return m_accuracy_warning; }
	double opacity() const { return m_opacity; }
	// The colour the marker and arrows are drawn in now.
	QColor marker_color() const;

protected:
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

private:
	void paint_target(QPainter &painter, const polar_target &target, double outer);
	void paint_marker(QPainter &painter, const polar_target &target, double outer);
	void paint_readouts(QPainter &painter, const polar_target &target);

	int m_readout_font_size = 24;
	int m_title_font_size = 12;
	double m_altitude_error = 0;
	double m_azimuth_error = 0;
	double m_total_error = 0;
	QColor m_point_color = Qt::red;
	QColor m_good_color = Qt::green;
	QColor m_warning_color = QColor(255, 180, 0);
	QColor m_bad_color = Qt::red;
	bool m_color_by_error = true;
	double m_point_alpha = 0.35;
	QColor m_background_color = Qt::black;
	QColor m_grid_color = Qt::lightGray;
	QColor m_text_color = Qt::white;
	double m_opacity = 1.0;
	QString m_title = "Polar Error";
	std::vector<polar_scale> m_scales;
	int m_scale_index = 0;
	bool m_error_valid = true;
	bool m_accuracy_warning = false;
};

#endif
