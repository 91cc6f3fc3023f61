// BalanceBar: the guide tab's correction-response bar. A red-yellow-green-
// yellow-red scale, a centre line and a marker under the scale at the last
// value the guider reported; "n/a" while no value is known. It keeps only
// the last value and computes nothing from a history.
#ifndef ZEL_BALANCE_BAR_H
#define ZEL_BALANCE_BAR_H

#include <QColor>
#include <QWidget>

// Where the parts of a bar of the given size are drawn.
struct balance_bar_geometry {
	double x, y, w, h;   // the drawing rectangle
	double s, k;         // scale height, marker size
	double centre;       // x of the centre line
	double marker;       // x of the marker's tip
};
balance_bar_geometry balance_bar_layout(int width, int height, double value);

class BalanceBar : public QWidget {
public:
	explicit BalanceBar(QWidget *parent = nullptr);
	void set_value(double value, bool valid);
	QColor value_color(double value) const;
	double value() const { return m_value; }
	bool valid() const { return m_valid; }
	double good_threshold() const { return m_good; }
	double warning_threshold() const { return m_warning; }
	QSize sizeHint() const override;
	QSize minimumSizeHint() const override;

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	double m_value = 0;
	bool m_valid = false;
	const double m_good = 0.2, m_warning = 0.4, m_range = 0.9;
};

// The rich text of a correction-response label: "n/a" when not reported,
// else the signed value in the bar's colour for it.
QString format_correction_response(BalanceBar *bar, double value, bool reported);

#endif
