// Dragging sequence items: the payload, the start of a drag on an item, and a
// repeat item's nested list as drop target (never a repeat inside a repeat).
#include "indigo_sequence_item.h"

#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "indigo_sequence.h"

// A left press outside the toggle starts a drag. The item's editors are built, the editor is told
// through beginDrag, and the payload goes into QMimeData under SEQUENCE_ITEM_MIME_TYPE. The drag
// then runs through a replaceable runner. A repeat item takes drops of any non-repeat item while
// it is enabled. The drop moves the item the editor recorded as dragged, not one rebuilt from the
// payload, into the repeat's children at the drop index. endDrag follows every drag the editor was
// told of, and forgetDraggedItem follows a completed drop.
const char *const SEQUENCE_ITEM_MIME_TYPE = "application/x-indigosequenceitem";

namespace {

// A function-local static, so every item shares one runner; by default it runs the drag's own loop
// with a move action.
IndigoSequenceItem::drag_runner &runner() {
	static IndigoSequenceItem::drag_runner run = [](QDrag *drag) { return drag->exec(Qt::MoveAction); };
	return run;
}

// One entry is the action name, the omitted flag, and a map from each parameter index, as decimal
// text, to its current value.
void write_entry(QDataStream &out, const IndigoSequenceItem *item, const QList<int> &indexes) {
	QMap<QString, QVariant> parameters;
	for (int index : indexes)
		parameters.insert(QString::number(index), item->parameterValue(index));
	out << item->action() << item->isOmitted() << parameters;
}

QList<int> editor_indexes(const IndigoSequenceItem *item) {
	return item->parameterIndexes();
}

// The action name a payload starts with; empty when the data has no payload.
QString payload_name(const QMimeData *data) {
	if (!data || !data->hasFormat(SEQUENCE_ITEM_MIME_TYPE))
		return QString();
	QByteArray bytes = data->data(SEQUENCE_ITEM_MIME_TYPE);
	QDataStream in(&bytes, QIODevice::ReadOnly);
	QString name;
	in >> name;
	return name;
}

}  // namespace

// An empty runner puts back the default one rather than leaving none.
void IndigoSequenceItem::setDragRunner(const drag_runner &run) {
	runner() = run ? run : [](QDrag *drag) { return drag->exec(Qt::MoveAction); };
}

// Layout: the item's entry, then, only for a repeat, a qint32 child count and one entry per child.
QByteArray IndigoSequenceItem::dragPayload() const {
	QByteArray bytes;
	QDataStream out(&bytes, QIODevice::WriteOnly);
	write_entry(out, this, editor_indexes(this));
	if (isRepeat()) {
		const QList<IndigoSequenceItem *> children = childItems();
		out << (qint32)children.size();
		for (const IndigoSequenceItem *child : children)
			write_entry(out, child, editor_indexes(child));
	}
	return bytes;
}

void IndigoSequenceItem::mousePressEvent(QMouseEvent *event) {
	// The toggle's rectangle in this item's coordinates; with no toggle it is empty, so every left
	// press starts a drag.
	const QRect toggle = m_toggle ? QRect(m_toggle->mapTo(this, QPoint(0, 0)), m_toggle->size()) : QRect();
	if (event->button() != Qt::LeftButton || toggle.contains(event->pos())) {
		QWidget::mousePressEvent(event);
		return;
	}
	// Guarded because the drag runs a nested event loop in which the editor can be destroyed; it
	// is checked again before endDrag.
	QPointer<IndigoSequence> editor = sequence();
	if (!editor)
		return;
	buildEditors();	// the picture shows them
	editor->beginDrag(this);
	QMimeData *data = new QMimeData;
	data->setData(SEQUENCE_ITEM_MIME_TYPE, dragPayload());
	QDrag *drag = new QDrag(this);
	drag->setMimeData(data);
	showDragHighlight();
	drag->setPixmap(grab());
	// A load during the drag keeps this item alive until endDrag.
	const Qt::DropAction result = runner()(drag);
	// IgnoreAction means no target took the drop; after a taken drop, dropEvent has already hidden
	// the highlight.
	if (result == Qt::IgnoreAction)
		hideDragHighlight();
	event->accept();
	if (editor)
		editor->endDrag(this);
}

// Refusing a repeat payload here keeps a repeat from being nested in another repeat.
void IndigoSequenceItem::dragEnterEvent(QDragEnterEvent *event) {
	if (!isRepeat() || !m_enabled || !event->mimeData()->hasFormat(SEQUENCE_ITEM_MIME_TYPE)) {
		event->ignore();
		return;
	}
	if (payload_name(event->mimeData()) == QLatin1String("repeat")) {
		event->ignore();
		return;
	}
	event->acceptProposedAction();
}

// The payload name is not read again here; dropEvent checks it once more.
void IndigoSequenceItem::dragMoveEvent(QDragMoveEvent *event) {
	if (!isRepeat() || !m_enabled || !event->mimeData()->hasFormat(SEQUENCE_ITEM_MIME_TYPE)) {
		event->ignore();
		return;
	}
	event->acceptProposedAction();
	showDropIndicator(dropIndexAt(event->pos()));
}

void IndigoSequenceItem::dragLeaveEvent(QDragLeaveEvent *event) {
	hideDropIndicator();
	QWidget::dragLeaveEvent(event);
}

void IndigoSequenceItem::dropEvent(QDropEvent *event) {
	if (!isRepeat() || !m_enabled || !event->mimeData()->hasFormat(SEQUENCE_ITEM_MIME_TYPE) ||
		payload_name(event->mimeData()) == QLatin1String("repeat")) {
		event->ignore();
		return;
	}
	hideDropIndicator();
	IndigoSequence *editor = sequence();
	IndigoSequenceItem *dragged = editor ? editor->draggedItem() : nullptr;
	// The dragged item must still belong to the editor, since a load during the drag can remove
	// it.
	if (!dragged || editor->itemIndexOf(dragged) < 0) {
		event->ignore();
		return;
	}
	dragged->hideDragHighlight();
	// Checked on the real item as well as the payload: no drop onto itself, into its own
	// descendant, or of a repeat.
	if (dragged == this || dragged->isAncestorOf(this) || dragged->isRepeat()) {
		event->ignore();
		return;
	}
	const int b = dropIndexAt(event->pos());
	const int c = childIndexOf(dragged);
	editor->takeItem(dragged);
	// Taking out a child that sits before the drop index shifts the later children down one.
	// Example: with children A, B, C, dragging A (c 0) to b 3 gives B, C, and insertion at 2 puts
	// A last.
	insertChildItem(c >= 0 && c < b ? b - 1 : b, dragged);
	// An item dropped into an omitted repeat becomes omitted too.
	if (m_omitted)
		dragged->setOmitted(true, true);
	dragged->show();
	notifySequenceChanged();
	event->setDropAction(Qt::MoveAction);
	event->accept();
	editor->forgetDraggedItem();
}
