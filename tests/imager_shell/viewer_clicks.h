// A right click on a pixel of the picture a viewer of the window shows, as a
// person makes it: the viewer at 100 %, the pixel scrolled into view, the
// press through the window. Needs the window shown and Qt5::Test.
#ifndef ZEL_VIEWER_CLICKS_H
#define ZEL_VIEWER_CLICKS_H

#include <QGraphicsView>
#include <QtTest>

#include "imageviewer.h"

// False when the viewer is not on screen or the pixel cannot be brought into view.
inline bool right_click_image(ImageViewer *viewer, int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
	QGraphicsView *view = viewer->findChild<QGraphicsView *>();
	if (!view || !viewer->isVisible() || !viewer->window()->windowHandle())
		return false;
	viewer->zoomOriginal();
	view->centerOn(x, y);
	QPoint at = view->mapFromScene(QPointF(x, y));
	if (!view->viewport()->rect().contains(at))
		return false;
	QTest::mouseClick(viewer->window()->windowHandle(), Qt::RightButton, modifiers, view->viewport()->mapTo(viewer->window(), at));
	return true;
}

#endif
