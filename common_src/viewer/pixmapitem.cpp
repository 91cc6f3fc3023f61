// Shows a preview as a pixmap and turns item events into image positions.
#include "pixmapitem.h"

#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPixmap>

#include "indigo_base.h"

PixmapItem::PixmapItem(QGraphicsItem *parent) : QObject(nullptr), QGraphicsPixmapItem(parent) {
	setAcceptHoverEvents(true);
}

PixmapItem::~PixmapItem() {
	m_image = preview_image();
}

// Takes the picture and a share of the raw samples; the stretch parameters of
// im are not kept.
void PixmapItem::setImage(preview_image im) {
	QSize old_size = m_image.size();
	m_image = im;
	indigo_debug("%s MIMAGE m_raw_data = %p", "setImage", (void *)m_image.m_raw_data);
	setPixmap(QPixmap::fromImage(m_image));
	if (m_image.size() != old_size)
		emit sizeChanged(m_image.width(), m_image.height());
	emit imageChanged(m_image);
}

void PixmapItem::mousePressEvent(QGraphicsSceneMouseEvent *event) {
	QPointF p = event->pos();
	if (event->button() == Qt::RightButton) {
		emit mouseRightPress(p.x(), p.y(), event->modifiers());
	} else if (event->button() == Qt::LeftButton) {
		if (!m_double_click)
			emit mouseLeftPress(p.x(), p.y(), event->modifiers());
		m_double_click = false;
	}
	QGraphicsPixmapItem::mousePressEvent(event);
}

void PixmapItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
	QGraphicsPixmapItem::mouseReleaseEvent(event);
}

// The base handling replays the double-click as a press; the flag keeps that
// press from being reported a second time.
void PixmapItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) {
	if (event->button() == Qt::LeftButton) {
		m_double_click = true;
		QPointF p = event->pos();
		emit mouseLeftDoubleClick(p.x(), p.y(), event->modifiers());
	}
	QGraphicsPixmapItem::mouseDoubleClickEvent(event);
}

void PixmapItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event) {
	QPointF p = event->pos();
	emit mouseMoved(p.x(), p.y());
	QGraphicsPixmapItem::hoverMoveEvent(event);
}
