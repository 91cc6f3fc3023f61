// Ellipse and rectangle scene items that always paint antialiased, whatever
// the view's render hints.
#ifndef ZEL_ANTIALIASEDITEMS_H
#define ZEL_ANTIALIASEDITEMS_H

#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>

class AntialiasedEllipseItem : public QGraphicsEllipseItem {
public:
	using QGraphicsEllipseItem::QGraphicsEllipseItem;
	~AntialiasedEllipseItem() override;

	void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;

	// Paints one ellipse without keeping an item.
	static void paintEllipse(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush, const QStyleOptionGraphicsItem *option, QWidget *widget);
};

class AntialiasedRectItem : public QGraphicsRectItem {
public:
	using QGraphicsRectItem::QGraphicsRectItem;
	~AntialiasedRectItem() override;

	void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;

	// Paints one rectangle without keeping an item.
	static void paintRect(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush, const QStyleOptionGraphicsItem *option, QWidget *widget);
};

#endif
