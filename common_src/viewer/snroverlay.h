// Translucent panel over the viewer's view that shows one star measurement.
// Placed, shown and hidden by the viewer; lets mouse events through.
#ifndef ZEL_SNROVERLAY_H
#define ZEL_SNROVERLAY_H

#include <QWidget>

class SNROverlay : public QWidget {
	Q_OBJECT
public:
	explicit SNROverlay(QWidget *parent = nullptr);
	~SNROverlay() override;
};

#endif
