// Sequence editor: layout, counting and lookup over the two numberings, the
// lock, the action menu, the drop indicator and the catalogue's run-time changes.
#include "indigo_sequence.h"

#include <QAction>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "indigo_sequence_item.h"
#include "sequence_item_model.h"

namespace {

// Marker used as a group name or item name in the model; it becomes a menu separator, not an
// entry.
const QString SEPARATOR = QStringLiteral("__separator__");

// Calls visit(item) for every item in flattened order until it returns false.
template <typename F> void walk(const QVBoxLayout *list, F visit) {
	// Flattened order: each top-level item, then, if it is a repeat, its children, before the next
	// top-level item. Layout entries that are not items (spacers, stretches) are skipped and not
	// counted.
	for (int i = 0; i < list->count(); i++) {
		IndigoSequenceItem *item = qobject_cast<IndigoSequenceItem *>(list->itemAt(i)->widget());
		if (!item)
			continue;
		if (!visit(item))
			return;
		if (item->isRepeat())
			for (IndigoSequenceItem *child : item->childItems())
				if (!visit(child))
					return;
	}
}

// Weight 75 is the bold weight used for the menu title and group entries.
QFont bold_font(const QFont &base) {
	QFont font = base;
	font.setWeight(75);
	return font;
}

}  // namespace

// The menu is parented to parent and returned to the caller to exec and delete. Each entry stores
// its action name in data(), which the slot reads back through sender(). Names missing from
// model.actions() are skipped, and in a nested menu the "repeat" entry is shown but disabled.
QMenu *build_sequence_action_menu(QWidget *parent, QObject *receiver, const char *slot, bool nested) {
	const SequenceItemModel &model = SequenceItemModel::instance();
	QMenu *menu = new QMenu(parent);
	QLabel *title = new QLabel(QObject::tr("Select Action :"));
	title->setFont(bold_font(title->font()));
	title->setAlignment(Qt::AlignCenter);
	title->setContentsMargins(5, 5, 5, 5);
	QWidgetAction *title_action = new QWidgetAction(menu);
	title_action->setDefaultWidget(title);
	menu->addAction(title_action);
	if (!nested)
		menu->addSeparator();
	// Measured with the bold title font, so the minimum width below fits the widest group name
	// plus 75 px for icon and arrow.
	const QFontMetrics metrics(title->font());
	int widest = 0;
	for (const SequenceActionGroup &group : model.groups()) {
		if (group.name == SEPARATOR) {
			menu->addSeparator();
			continue;
		}
		widest = std::max(widest, metrics.horizontalAdvance(group.name));
		QMenu *sub = menu->addMenu(model.groupIcons().value(group.name), group.name);
		sub->menuAction()->setFont(bold_font(sub->menuAction()->font()));
		sub->menuAction()->setIconVisibleInMenu(true);
		for (const QString &name : group.items) {
			if (name == SEPARATOR) {
				sub->addSeparator();
				continue;
			}
			auto action = model.actions().constFind(name);
			if (action == model.actions().constEnd())
				continue;
			QAction *entry = sub->addAction(action->title);
			entry->setData(name);
			if (nested && name == QLatin1String("repeat"))
				entry->setEnabled(false);
			QObject::connect(entry, SIGNAL(triggered()), receiver, slot);
		}
	}
	menu->setMinimumWidth(widest + 75);
	return menu;
}

// Items live in m_list inside m_content, which the scroll area resizes. The drop indicator and
// placeholder are direct children positioned by hand. Scrolling schedules lazy editor building,
// and catalogue changes in the model are pushed to existing items.
IndigoSequence::IndigoSequence(QWidget *parent) : QWidget(parent) {
	init_sequence_icons();
	setStyleSheet(IndigoSequenceItem::styleSheet());
	m_main_layout = new QVBoxLayout(this);
	m_scroll = new QScrollArea(this);
	m_scroll->setWidgetResizable(true);
	m_content = new QWidget;
	m_list = new QVBoxLayout(m_content);
	m_list->setAlignment(Qt::AlignTop);
	m_scroll->setWidget(m_content);
	m_main_layout->addWidget(m_scroll);

	m_drop_indicator = new QFrame(this);
	m_drop_indicator->setFrameShape(QFrame::HLine);
	m_drop_indicator->setFrameShadow(QFrame::Sunken);
	m_drop_indicator->hide();

	m_name = new QLineEdit(this);
	m_name->setPlaceholderText(tr("Sequence Name"));
	m_download = new QToolButton(this);
	m_download->setIcon(QIcon(":resource/download.png"));
	m_download->setToolTip(tr("Download active sequence from server"));
	m_load = new QToolButton(this);
	m_load->setIcon(QIcon(":resource/folder.png"));
	m_load->setToolTip(tr("Load sequence from file"));
	m_save = new QToolButton(this);
	m_save->setIcon(QIcon(":resource/save.png"));
	m_save->setToolTip(tr("Save sequence to file"));
	QHBoxLayout *tools = new QHBoxLayout;
	tools->addWidget(m_name);
	tools->addStretch();
	tools->addWidget(m_download);
	tools->addWidget(m_load);
	tools->addWidget(m_save);
	m_main_layout->addLayout(tools);
	connect(m_download, &QToolButton::clicked, this, &IndigoSequence::requestSequence);
	connect(m_load, &QToolButton::clicked, this, &IndigoSequence::loadFromFile);
	connect(m_save, &QToolButton::clicked, this, &IndigoSequence::saveToFile);

	m_placeholder = new QLabel(tr("Right-click to add items<br><br>Drag & drop to rearrange"), this);
	m_placeholder->setAlignment(Qt::AlignCenter);
	m_placeholder->setStyleSheet("QLabel { background-color: rgba(255, 255, 255, 10); color: gray; font-size: 20px; }");
	// Raised so it covers the scroll area; resizeEvent keeps its geometry equal to the scroll
	// area's.
	m_placeholder->raise();
	setAcceptDrops(true);

	connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &IndigoSequence::scheduleVisibleEditors);
	connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &IndigoSequence::scheduleVisibleEditors);
	connect(this, &IndigoSequence::enable, this, &IndigoSequence::setEnabledState);
	connect(this, &IndigoSequence::setSequenceIdle, this, &IndigoSequence::setIdle);
	SequenceItemModel &model = SequenceItemModel::instance();
	connect(&model, &SequenceItemModel::numericRangeChanged, this, &IndigoSequence::onNumericRangeChanged);
	connect(&model, &SequenceItemModel::numericIncrementChanged, this, &IndigoSequence::onNumericIncrementChanged);
	connect(&model, &SequenceItemModel::comboOptionsChanged, this, &IndigoSequence::onComboOptionsChanged);
}

IndigoSequence::~IndigoSequence() = default;

int IndigoSequence::itemCount() const {
	int n = 0;
	// Counts in flattened order, so a repeat with two children adds three.
	walk(m_list, [&](IndigoSequenceItem *) { n++; return true; });
	return n;
}

int IndigoSequence::activeItemCount() const {
	int n = 0;
	// Children are visited regardless of their repeat, so a non-omitted child of an omitted repeat
	// still counts as active.
	walk(m_list, [&](IndigoSequenceItem *item) { n += item->isOmitted() ? 0 : 1; return true; });
	return n;
}

// Flattened index: for A, repeat R with children c1 and c2, then B, the indices are A 0, R 1, c1
// 2, c2 3, B 4. Negative or past-the-end indices give null.
IndigoSequenceItem *IndigoSequence::itemAt(int index) const {
	IndigoSequenceItem *found = nullptr;
	int n = 0;
	if (index >= 0)
		walk(m_list, [&](IndigoSequenceItem *item) {
			if (n++ == index)
				found = item;
			return !found;
		});
	return found;
}

// Returns the flattened index (as itemAt uses), or -1 for null or an item not in the list.
int IndigoSequence::itemIndexOf(const IndigoSequenceItem *item) const {
	int n = 0, found = -1;
	if (item)
		walk(m_list, [&](IndigoSequenceItem *it) {
			if (it == item)
				found = n;
			n++;
			return found < 0;
		});
	return found;
}

// Maps the nth non-omitted entry to its flattened index: with A omitted, then B and C, step 0
// gives 1 and step 1 gives 2.
int IndigoSequence::activeToItemIndex(int step) const {
	int n = 0, i = 0, found = -1;
	if (step < 0)
		return -1;
	walk(m_list, [&](IndigoSequenceItem *item) {
		if (!item->isOmitted()) {
			if (i == step)
				found = n;
			i++;
		}
		n++;
		return found < 0;
	});
	return found;
}

void IndigoSequence::scrollToItem(int index) {
	IndigoSequenceItem *item = itemAt(index);
	// A repeat itself is skipped in favour of the next flattened entry, which is its first child
	// when it has one.
	if (item && item->isRepeat())
		item = itemAt(index + 1);
	if (item)
		m_scroll->ensureWidgetVisible(item, 50, 2 * item->height());
}

// Sums count × exposure time over capture batches: 10 × 30 s gives 300 s. A child of a repeat
// counting 3 with 5 × 60 s adds 900 s. Omitted batches add nothing, and an omitted repeat drops
// all of its children.
double IndigoSequence::totalExposure() const {
	double total = 0;
	for (IndigoSequenceItem *item : items()) {
		if (item->isOmitted())
			continue;
		if (item->action() == QLatin1String("capture_batch"))
			total += item->parameterValue(0).toInt() * item->parameterValue(1).toDouble();
		else if (item->isRepeat()) {
			const int repeats = item->parameterValue(0).toInt();
			for (IndigoSequenceItem *child : item->childItems())
				if (!child->isOmitted() && child->action() == QLatin1String("capture_batch"))
					total += child->parameterValue(0).toInt() * (double)repeats * child->parameterValue(1).toDouble();
		}
	}
	return total;
}

// Top-level items only, in layout order; repeat children are not included, unlike walk.
QList<IndigoSequenceItem *> IndigoSequence::items() const {
	QList<IndigoSequenceItem *> list;
	for (int i = 0; i < m_list->count(); i++)
		if (IndigoSequenceItem *item = qobject_cast<IndigoSequenceItem *>(m_list->itemAt(i)->widget()))
			list.append(item);
	return list;
}

void IndigoSequence::addItem(IndigoSequenceItem *item) {
	if (!item)
		return;
	// Appended at the end; the item takes the sequence's current enabled state and the placeholder
	// is hidden.
	m_list->addWidget(item);
	item->setEnabledState(m_enabled);
	m_placeholder->setVisible(false);
}

int IndigoSequence::indexOfItem(IndigoSequenceItem *item) const {
	// A top-level index, unlike itemIndexOf: a repeat child gives -1 here.
	return item ? items().indexOf(item) : -1;
}

void IndigoSequence::removeItem(IndigoSequenceItem *item) {
	// Only top-level items can be removed this way; anything else is ignored.
	if (indexOfItem(item) < 0)
		return;
	drop_item(item);
	setIdle();
	update();
}

// Takes a top-level item out and deletes it; an item whose drag is under way
// (or that holds it) is hidden and deleted when the drag ends.
void IndigoSequence::drop_item(IndigoSequenceItem *item) {
	// Deleting the widget being dragged, or one holding it, would pull it out from under the drag,
	// so such items are hidden and parked until endDrag.
	m_list->removeWidget(item);
	if (m_dragged && (item == m_dragged || item->isAncestorOf(m_dragged))) {
		item->hide();
		m_drag_orphans.append(item);
	} else {
		delete item;
	}
}

bool IndigoSequence::takeItem(IndigoSequenceItem *item) {
	if (!item)
		return false;
	// Removes without deleting, either from the top-level list or from whichever repeat holds it;
	// returns false when neither has it.
	if (m_list->indexOf(item) >= 0) {
		m_list->removeWidget(item);
		return true;
	}
	for (IndigoSequenceItem *top : items())
		if (top->takeChildItem(item))
			return true;
	return false;
}

void IndigoSequence::beginDrag(IndigoSequenceItem *item) {
	m_dragged = item;
}

void IndigoSequence::endDrag(IndigoSequenceItem *item) {
	if (m_dragged == item)
		m_dragged = nullptr;
	// The orphans are held by QPointer, so any already destroyed elsewhere are skipped;
	// deleteLater lets the drag's own code return first.
	for (const QPointer<IndigoSequenceItem> &orphan : m_drag_orphans)
		if (orphan)
			orphan->deleteLater();
	m_drag_orphans.clear();
}

void IndigoSequence::setEnabledState(bool enabled) {
	m_enabled = enabled;
	// Items get the state through their enable signal; the state is also stored so items added
	// later start the same way.
	for (IndigoSequenceItem *item : items())
		emit item->enable(enabled);
	m_download->setEnabled(enabled);
	m_load->setEnabled(enabled);
	m_name->setEnabled(enabled);
}

void IndigoSequence::setIdle() {
	walk(m_list, [](IndigoSequenceItem *item) { item->setIdle(); return true; });
}

void IndigoSequence::addItemFromMenu() {
	// Called only from menu entries, whose data() holds the action name.
	QAction *action = qobject_cast<QAction *>(sender());
	if (!action)
		return;
	IndigoSequenceItem *item = new IndigoSequenceItem(action->data().toString(), this);
	// Inserted at the drop index of the right-click point, so the new item lands where the
	// indicator showed.
	m_list->insertWidget(dropIndexAt(m_insertion_point), item);
	item->setEnabledState(m_enabled);
	m_placeholder->setVisible(false);
	setIdle();
}

void IndigoSequence::onNumericRangeChanged(QString type, int paramId, double min, double max) {
	QStringList notes;
	for (IndigoSequenceItem *item : items()) {
		if (item->action() == type)
			item->setNumericRange(paramId, min, max, &notes);
		if (item->isRepeat())
			item->propagateNumericRange(type, paramId, min, max, &notes);
	}
	for (const QString &note : notes)
		emit valueWarning(note);
}

void IndigoSequence::onNumericIncrementChanged(QString type, int paramId, double increment) {
	for (IndigoSequenceItem *item : items()) {
		if (item->action() == type)
			item->setNumericIncrement(paramId, increment);
		if (item->isRepeat())
			item->propagateNumericIncrement(type, paramId, increment);
	}
}

void IndigoSequence::onComboOptionsChanged(QString type, int paramId, QStringList options) {
	for (IndigoSequenceItem *item : items()) {
		if (item->action() == type)
			item->setComboOptions(paramId, options);
		if (item->isRepeat())
			item->propagateComboOptions(type, paramId, options);
	}
}

int IndigoSequence::dropIndexAt(const QPoint &p) const {
	// Converts the point to content coordinates by adding the scroll offset. Example: an item
	// spanning 10..49 with spacing 6 and top margin 9 has threshold 10+6+9+20 = 45, so y = 30
	// gives i and y = 47 gives i + 1.
	const int y = p.y() + m_scroll->verticalScrollBar()->value();
	const int spacing = m_list->spacing();
	const int top = m_list->contentsMargins().top();
	const int count = m_list->count();
	for (int i = 0; i < count; i++) {
		const QRect g = m_list->itemAt(i)->geometry();
		const int t = g.top(), b = g.bottom();
		if (t + spacing + top + (b - t + 1) / 2 > y)
			return i;
		if (b > y)
			return i + 1;
	}
	return count;
}

void IndigoSequence::showDropIndicator(int index) {
	const QMargins list = m_list->contentsMargins();
	const QMargins main = m_main_layout->contentsMargins();
	const int spacing = m_list->spacing() + m_main_layout->spacing();
	const int scroll = m_scroll->verticalScrollBar()->value();
	const int count = m_list->count();
	int top;
	// The indicator line is placed in this widget's coordinates: at the top margin for an empty
	// list, above the item when it is first or follows a non-widget entry, otherwise below the
	// item before index. Index is clamped to count, and the scroll offset is subtracted.
	if (count == 0)
		top = list.top() + main.top();
	else if (index < count && (index == 0 || !m_list->itemAt(index - 1)->widget()))
		top = m_list->itemAt(index)->geometry().top() + (list.top() + main.top() + spacing) / 2 - 4 - scroll;
	else {
		const int before = std::min(index, count) - 1;
		top = m_list->itemAt(before)->geometry().bottom() + (list.bottom() + main.bottom() + spacing) / 2 + 2 - scroll;
	}
	m_drop_indicator->setGeometry(list.left() + main.left() + spacing, top,
		m_content->width() - (list.left() + main.left() + list.right() + main.right()), 2);
	m_drop_indicator->show();
	m_drop_indicator->raise();
}

void IndigoSequence::hideDropIndicator() {
	m_drop_indicator->hide();
}

void IndigoSequence::paintEvent(QPaintEvent *event) {
	// Checked on every paint, so the placeholder reappears whichever path empties the list.
	m_placeholder->setVisible(items().isEmpty());
	QWidget::paintEvent(event);
}

void IndigoSequence::scheduleVisibleEditors() {
	// Collapses a burst of scroll or resize events into one build queued for the next event-loop
	// pass.
	if (m_visible_editors_due)
		return;
	m_visible_editors_due = true;
	QTimer::singleShot(0, this, &IndigoSequence::buildVisibleEditors);
}

void IndigoSequence::buildVisibleEditors() {
	m_visible_editors_due = false;
	// The pending layouts first (the items', then the list's), so the items
	// are where they will show; one not laid out yet comes back when resized.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
	QWidget *viewport = m_scroll->viewport();
	const QRect view = viewport->rect();
	bool built = false;
	walk(m_list, [&](IndigoSequenceItem *item) {
		// Editors are built only once per item, and only for visible, sized items whose rectangle,
		// mapped into the viewport, overlaps it.
		if (!item->editorsBuilt() && item->isVisible() && !item->size().isEmpty() && QRect(item->mapTo(viewport, QPoint(0, 0)), item->size()).intersects(view)) {
			item->buildEditors();
			built = true;
		}
		return true;
	});
	// Laid out before the next paint, so no field shows at a passing size.
	if (built)
		QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void IndigoSequence::resizeEvent(QResizeEvent *event) {
	// The new size can bring more items into view, and the placeholder must keep covering the
	// scroll area.
	scheduleVisibleEditors();
	m_placeholder->setGeometry(m_scroll->geometry());
	QWidget::resizeEvent(event);
}

void IndigoSequence::contextMenuEvent(QContextMenuEvent *event) {
	// Accepted even when ignored, so the event never reaches the parent.
	event->accept();
	if (!m_enabled || !m_scroll->geometry().contains(event->pos()))
		return;
	// Saved because addItemFromMenu runs during exec below and needs the point to choose where the
	// new item goes.
	m_insertion_point = event->pos();
	showDropIndicator(dropIndexAt(m_insertion_point));
	QMenu *menu = build_sequence_action_menu(this, this, SLOT(addItemFromMenu()), false);
	menu->exec(event->globalPos());
	delete menu;
	hideDropIndicator();
}
