// Transparent widget over the viewer's viewport that shows the grid image
// inspection. Never takes mouse events.
#ifndef ZEL_IMAGEINSPECTOROVERLAY_H
#define ZEL_IMAGEINSPECTOROVERLAY_H

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

#include "image_preview.h"

class ImageInspectorOverlay : public QWidget {
	Q_OBJECT
public:
	explicit ImageInspectorOverlay(QWidget *parent = nullptr);
	~ImageInspectorOverlay() override;

	// Covers the viewport of view (detaching from the previous one); null detaches.
	void setView(QAbstractScrollArea *view);
	// Drops the shown result and supersedes a run under way.
	void clearResult();
	// Starts an inspection of image and returns at once.
	void runInspection(const preview_image &image);

private:
	QPointer<QAbstractScrollArea> m_view;
};

#endif
