// Graphics view events of the image viewer.
#include "graphicsview.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include "imageinspectoroverlay.h"
#include "imageviewer.h"

GraphicsView::GraphicsView(ImageViewer *viewer) : QGraphicsView(), m_viewer(viewer) {
}

GraphicsView::~GraphicsView() {
}

void GraphicsView::mousePressEvent(QMouseEvent *event) {
	QGraphicsView::mousePressEvent(event);
}

// The hand drag leaves its own cursor behind.
void GraphicsView::mouseReleaseEvent(QMouseEvent *event) {
	QGraphicsView::mouseReleaseEvent(event);
	viewport()->setCursor(Qt::CrossCursor);
}

// Without modifiers one wheel event is one zoom step; with any, it scrolls.
void GraphicsView::wheelEvent(QWheelEvent *event) {
	if (!m_viewer || event->modifiers() != Qt::NoModifier) {
		QGraphicsView::wheelEvent(event);
		return;
	}
	int delta = event->angleDelta().y();
	if (delta > 0)
		m_viewer->zoomIn();
	else if (delta < 0)
		m_viewer->zoomOut();
	event->accept();
}

void GraphicsView::enterEvent(QEvent *event) {
	QGraphicsView::enterEvent(event);
	viewport()->setCursor(Qt::CrossCursor);
}

void GraphicsView::scrollContentsBy(int dx, int dy) {
	QGraphicsView::scrollContentsBy(dx, dy);
	if (!m_viewer)
		return;
	if (m_viewer->m_snr_overlay_shown && m_viewer->m_aperture_radius > 0)
		m_viewer->placeSNROverlay();
	ImageInspectorOverlay *overlay = m_viewer->m_inspection_overlay;
	if (overlay && m_viewer->m_inspection_overlay_shown) {
		overlay->setGeometry(viewport()->rect());
		overlay->update();
	}
}
