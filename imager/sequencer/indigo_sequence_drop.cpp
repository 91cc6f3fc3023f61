// The editor's list as drop target: a dragged item moves to the pointer's
// place with its editors (and a repeat item with its nested items).
#include "indigo_sequence.h"

#include <QDataStream>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QVBoxLayout>

#include "indigo_sequence_item.h"

namespace {

bool accepts(const QMimeData *data, bool enabled) {
	return enabled && data && data->hasFormat(SEQUENCE_ITEM_MIME_TYPE);
}

}  // namespace

void IndigoSequence::dragEnterEvent(QDragEnterEvent *event) {
	if (accepts(event->mimeData(), m_enabled))
		event->acceptProposedAction();
	else
		event->ignore();
}

void IndigoSequence::dragMoveEvent(QDragMoveEvent *event) {
	if (!accepts(event->mimeData(), m_enabled)) {
		event->ignore();
		return;
	}
	event->acceptProposedAction();
	showDropIndicator(dropIndexAt(event->pos()));
}

void IndigoSequence::dragLeaveEvent(QDragLeaveEvent *) {
	hideDropIndicator();
}

void IndigoSequence::dropEvent(QDropEvent *event) {
	if (!m_enabled) {
		event->ignore();
		return;
	}
	hideDropIndicator();
	if (m_dragged)
		m_dragged->hideDragHighlight();
	if (!event->mimeData()->hasFormat(SEQUENCE_ITEM_MIME_TYPE))
		return;
	QByteArray bytes = event->mimeData()->data(SEQUENCE_ITEM_MIME_TYPE);
	QDataStream in(&bytes, QIODevice::ReadOnly);
	QString name;
	bool omitted = false;
	in >> name >> omitted;
	// The dragged item moves with its own editors and nested items, so no value
	// passes through the payload (and no field's range) on the way. An item a
	// load took out during the drag is no longer this editor's and stays out.
	IndigoSequenceItem *item = m_dragged;
	if (item && itemIndexOf(item) >= 0) {
		int index = dropIndexAt(event->pos());
		const int own = m_list->indexOf(item);
		if (own >= 0 && own < index)
			index--;
		takeItem(item);
		m_list->insertWidget(index, item);
		item->setOmitted(omitted, true);
		item->setEnabledState(m_enabled);
		item->show();
		m_dragged = nullptr;
	}
	setIdle();
	event->acceptProposedAction();
}
