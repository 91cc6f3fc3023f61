// The scene item that shows the viewer's preview_image and reports presses,
// double-clicks and hover moves in image pixel coordinates.
#ifndef ZEL_PIXMAPITEM_H
#define ZEL_PIXMAPITEM_H

#include <QGraphicsPixmapItem>
#include <QObject>

#include "image_preview.h"

Q_DECLARE_METATYPE(preview_image)

class PixmapItem : public QObject, public QGraphicsPixmapItem {
	Q_OBJECT
public:
	explicit PixmapItem(QGraphicsItem *parent = nullptr);
	~PixmapItem() override;

	// The displayed image: picture, raw samples (shared), sizes, format, WCS.
	const preview_image &image() const { return m_image; }
	preview_image &image() { return m_image; }

signals:
	void imageChanged(preview_image);
	void sizeChanged(int w, int h);
	void mouseRightPress(double x, double y, Qt::KeyboardModifiers modifiers);
	void mouseLeftPress(double x, double y, Qt::KeyboardModifiers modifiers);
	void mouseLeftDoubleClick(double x, double y, Qt::KeyboardModifiers modifiers);
	void mouseMoved(double x, double y);

public slots:
	void setImage(preview_image im);

protected:
	void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
	void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
	void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
	void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
	preview_image m_image;
	bool m_double_click = false;
};

#endif
