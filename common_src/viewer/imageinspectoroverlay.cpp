// Grid inspection overlay: attaches to the view; the analysis is added later.
#include "imageinspectoroverlay.h"

ImageInspectorOverlay::ImageInspectorOverlay(QWidget *parent) : QWidget(parent) {
	setAttribute(Qt::WA_TranslucentBackground);
	setAttribute(Qt::WA_TransparentForMouseEvents);
}

ImageInspectorOverlay::~ImageInspectorOverlay() {
}

void ImageInspectorOverlay::setView(QAbstractScrollArea *view) {
	if (m_view)
		setParent(nullptr);
	m_view = view;
	if (!view || !view->viewport())
		return;
	setParent(view->viewport());
	setAttribute(Qt::WA_TransparentForMouseEvents);
	setAttribute(Qt::WA_NoSystemBackground);
	setGeometry(0, 0, view->viewport()->width(), view->viewport()->height());
	show();
}

void ImageInspectorOverlay::clearResult() {
}

void ImageInspectorOverlay::runInspection(const preview_image &image) {
	(void)image;
}
