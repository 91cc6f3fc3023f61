// Antialiased marks: the painter state is saved and restored here because the
// view does not do it per item.
#include "antialiaseditems.h"

#include <QPainter>

AntialiasedEllipseItem::~AntialiasedEllipseItem() {
}

void AntialiasedEllipseItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) {
	// save and restore keep the antialiasing hint from staying on the painter for the items
	// painted after this one.
	painter->save();
	painter->setRenderHint(QPainter::Antialiasing, true);
	QGraphicsEllipseItem::paint(painter, option, widget);
	painter->restore();
}

void AntialiasedEllipseItem::paintEllipse(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush, const QStyleOptionGraphicsItem *option, QWidget *widget) {
	// A temporary item outside any scene that only runs the same paint path with the given pen and
	// brush. It is destroyed on return.
	AntialiasedEllipseItem item(rect);
	item.setPen(pen);
	item.setBrush(brush);
	item.paint(painter, option, widget);
}

AntialiasedRectItem::~AntialiasedRectItem() {
}

void AntialiasedRectItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) {
	painter->save();
	painter->setRenderHint(QPainter::Antialiasing, true);
	QGraphicsRectItem::paint(painter, option, widget);
	painter->restore();
}

void AntialiasedRectItem::paintRect(QPainter *painter, const QRectF &rect, const QPen &pen, const QBrush &brush, const QStyleOptionGraphicsItem *option, QWidget *widget) {
	// The same as paintEllipse, for a rectangle.
	AntialiasedRectItem item(rect);
	item.setPen(pen);
	item.setBrush(brush);
	item.paint(painter, option, widget);
}
