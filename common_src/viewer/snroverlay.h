// Translucent panel over the viewer's view that shows one star measurement.
// Placed, shown and hidden by the viewer; lets mouse events through.
#ifndef ZEL_SNROVERLAY_H
#define ZEL_SNROVERLAY_H

#include <QWidget>

#include "star_snr.h"

class QLabel;

class SNROverlay : public QWidget {
	Q_OBJECT
public:
	explicit SNROverlay(QWidget *parent = nullptr);
	~SNROverlay() override;

	// Keeps a copy of result and rewrites the panel from it.
	void setResult(const SNRResult &result);
	const SNRResult &result() const { return m_result; }
	// Kept for callers; the look comes from the label's style sheet.
	void setOpacity(double opacity);
	double opacity() const { return m_opacity; }
	QString text() const;

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	QLabel *m_label = nullptr;
	SNRResult m_result;
	double m_opacity = 0.85;
};

#endif
