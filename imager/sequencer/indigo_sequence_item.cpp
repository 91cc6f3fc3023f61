// Sequence item: construction, run-state icons, the omitted flag, the lock,
// removal, the nested list of a repeat item and its action menu.
#include "indigo_sequence_item.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "indigo_sequence.h"
#include "sequence_item_model.h"

namespace {

// The order gives each state its index in the four-entry icon tables of state_icon: idle, busy,
// alert and ok pick the grey, orange, red and green icon in that order.
enum { STATE_IDLE, STATE_BUSY, STATE_ALERT, STATE_OK };

// The toggle is checked while the item is omitted, so the checked state shows this "NOT executed"
// tip.
const char *const TOGGLE_TIP_ON = "Toggle execution flag.\n* Item will be executed.";
const char *const TOGGLE_TIP_OFF = "Toggle execution flag.\n* Item will NOT be executed.";
// The button sizes are shared with the button_space spacers, so a deferred item's header keeps the
// same widths before and after place_buttons swaps in the real buttons.
const int TOGGLE_SIZE = 20, REMOVE_SIZE = 22;

// The room of a button not made yet: spaced like the button, which an empty
// item is not.
class button_space : public QSpacerItem {
public:
	// Fixed in both directions, so the spacer neither grows nor shrinks with the header row.
	explicit button_space(int size) : QSpacerItem(size, size, QSizePolicy::Fixed, QSizePolicy::Fixed) {}
	// A QSpacerItem reports itself empty, and box layouts leave out the spacing beside empty
	// items; reporting non-empty keeps the header's 4-pixel spacing, so the row does not shift
	// when the button replaces the spacer.
	bool isEmpty() const override { return false; }
};

// The three failure-policy actions share one icon, whatever the run state, and a grey title.
bool is_policy(const QString &action) {
	return action == QLatin1String("continue_on_failure") || action == QLatin1String("abort_on_failure") ||
		action == QLatin1String("recover_on_failure");
}

// The icon of a run state for an item that is not omitted (names written out
// whole, so the icon check finds each).
QString state_icon(const QString &action, int state) {
	static const char *const repeat[] = { ":/resource/loop-grey.png", ":/resource/loop-orange.png", ":/resource/loop-red.png",
		":/resource/loop-green.png" };
	// A recovery point turns green only in the ok state; idle, busy and alert all show grey.
	static const char *const recovery[] = { ":/resource/recovery-point-grey.png", ":/resource/recovery-point-grey.png",
		":/resource/recovery-point-grey.png", ":/resource/recovery-point-green.png" };
	static const char *const resume[] = { ":/resource/resume-grey.png", ":/resource/resume-orange.png",
		":/resource/resume-red.png", ":/resource/resume-green.png" };
	static const char *const condition[] = { ":/resource/condition-grey.png", ":/resource/condition-orange.png",
		":/resource/condition-red.png", ":/resource/condition-green.png" };
	static const char *const led[] = { ":/resource/led-grey.png", ":/resource/led-orange.png", ":/resource/led-red.png",
		":/resource/led-green.png" };
	// Any other action, unknown ones included, uses the LED icons.
	const char *const *names = led;
	if (action == QLatin1String("repeat"))
		names = repeat;
	else if (action == QLatin1String("recovery_point"))
		names = recovery;
	else if (action == QLatin1String("resume_point"))
		names = resume;
	else if (action == QLatin1String("break_at") || action == QLatin1String("break_at_ha"))
		names = condition;
	else if (is_policy(action))
		return QStringLiteral(":/resource/recovery_policy.png");
	// state indexes a four-entry table, so it must be one of the STATE_ values; here only the
	// setIdle, setBusy, setAlert and setOk setters pass it in.
	return QLatin1String(names[state]);
}

// Icons are made once per file and shared by every item.
const QIcon &cached_icon(const QString &path) {
	// Function-local static, shared by all items: a path is looked up first and a QIcon is made
	// only on a miss, so later calls with the same path get the same entry.
	static QHash<QString, QIcon> icons;
	auto found = icons.constFind(path);
	if (found == icons.constEnd())
		found = icons.insert(path, QIcon(path));
	return *found;
}

// The first IndigoSequenceItem among the ancestors of w.
IndigoSequenceItem *owner_item(const QWidget *w) {
	// The walk starts at the parent, so w itself is never returned. A nested item's parent is its
	// repeat's frame, whose parent is the repeat, so this finds the enclosing repeat. A top-level
	// item gets nullptr.
	for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
		if (IndigoSequenceItem *item = qobject_cast<IndigoSequenceItem *>(p))
			return item;
	return nullptr;
}

}  // namespace

// Registers the two compiled resource collections so the ":/resource/..." paths resolve; every
// item constructor calls this, and the static flag makes later calls do nothing.
void init_sequence_icons() {
	static bool done = false;
	if (!done) {
		Q_INIT_RESOURCE(sequence_icons);
		Q_INIT_RESOURCE(imager_icons);	// the state lights
	}
	done = true;
}

// With no prototype the item builds its buttons and every parameter editor at once.
IndigoSequenceItem::IndigoSequenceItem(const QString &action, QWidget *parent) : QWidget(parent), m_action(action) {
	init_sequence_icons();
	setObjectName(action);
	build();
}

// The prototype lets build defer the editors, but only when the action is known and the prototype
// has the same action; otherwise this builds in full, like the other constructor.
IndigoSequenceItem::IndigoSequenceItem(const QString &action, QWidget *parent, IndigoSequenceItem *prototype)
	: QWidget(parent), m_action(action) {
	init_sequence_icons();
	setObjectName(action);
	build(prototype);
}

IndigoSequenceItem::~IndigoSequenceItem() = default;

// One sheet for every item of an editor, set on the editor: a sheet per
// widget would be parsed and polished thousands of times in a long sequence.
const char *IndigoSequenceItem::styleSheet() {
	// The selectors match the object names set in build and make_buttons. The remove button's
	// border-radius of 11 is half of REMOVE_SIZE (22), which makes it round.
	return "QWidget#IndigoSequenceFrame { background-color: #282828; border: 1px solid #292929; }\n"
		   "QToolButton#IndigoSequenceToggle { border: none; background: transparent; padding: 0px; }\n"
		   "QLabel#IndigoSequenceTitle, QLabel#IndigoSequenceIteration, QLabel#IndigoSequenceParameterName { background: transparent; }\n"
		   "QLabel#IndigoSequencePolicyTitle { color: grey; background: transparent; }\n"
		   "QToolButton#IndigoSequenceRemove { border: none; background-color: #303030; font-size: 12px; color: rgb(150, 150, 150); border-radius: 11px; }\n"
		   "QCheckBox#IndigoSequenceCheckBox { background: transparent; }\n";
}

// Only a repeat item gets the nested list, the iteration label, and the spreading of the omitted
// flag to its children.
bool IndigoSequenceItem::isRepeat() const {
	return m_action == QLatin1String("repeat");
}

void IndigoSequenceItem::build(IndigoSequenceItem *prototype) {
	m_frame = new QFrame(this);
	m_frame->setFrameStyle(QFrame::Box | QFrame::Plain);
	m_frame->setLineWidth(1);
	// The look comes from the editor's style sheet, by these names.
	m_frame->setObjectName(isRepeat() ? "IndigoSequenceRepeatFrame" : "IndigoSequenceFrame");
	m_frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

	const auto &actions = SequenceItemModel::instance().actions();
	auto found = actions.constFind(m_action);
	// An action missing from the model gets the title "name(): unknown call" and no parameter
	// editors.
	const QString title = found != actions.constEnd() ? found->title : m_action + QStringLiteral("(): unknown call");

	// A deferred item makes its buttons with its editors; fixed spaces of
	// their size hold their places meanwhile.
	const bool deferred = found != actions.constEnd() && prototype && prototype->m_action == m_action;
	if (!deferred)
		make_buttons();
	// In a deferred item the toggle does not exist yet, so this only records m_icon; make_buttons
	// applies it when the buttons are made later.
	setIdle();

	m_title = new QLabel(title, m_frame);
	QFont bold = m_title->font();
	bold.setWeight(75);
	m_title->setFont(bold);
	m_title->setContentsMargins(0, 0, 10, 0);
	m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
	const bool grey = is_policy(m_action) || m_action == QLatin1String("recovery_point");
	m_title->setObjectName(grey ? "IndigoSequencePolicyTitle" : "IndigoSequenceTitle");

	// Header order: toggle (or its space), title, stretch, editors (or one space for them), remove
	// (or its space).
	m_header = new QHBoxLayout;
	m_header->setSpacing(4);
	if (deferred)
		m_header->addItem(m_toggle_space = new button_space(TOGGLE_SIZE));
	else
		m_header->addWidget(m_toggle);
	m_header->addWidget(m_title);
	m_header->addStretch();
	if (deferred)
		defer_editors(prototype);
	else if (found != actions.constEnd())
		for (auto p = found->parameters.constBegin(); p != found->parameters.constEnd(); ++p)
			addParameterEditor(p->label, p->type, p.key());
	if (deferred)
		m_header->addItem(m_remove_space = new button_space(REMOVE_SIZE));
	else
		m_header->addWidget(m_remove);

	m_frame_layout = new QVBoxLayout(m_frame);
	m_frame_layout->addLayout(m_header);
	m_frame_layout->setContentsMargins(3, 3, 3, 3);
	m_frame_layout->setSpacing(2);
	m_frame_layout->setAlignment(Qt::AlignTop);

	if (isRepeat()) {
		m_nested = new QVBoxLayout;
		m_nested->setSpacing(5);
		m_nested->setContentsMargins(30, 5, 0, 5);
		m_frame_layout->addLayout(m_nested);
		m_iteration = new QLabel(m_frame);
		// Called only once m_iteration exists; before that, setIteration does nothing.
		setIteration(0);
		m_iteration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
		m_iteration->setObjectName("IndigoSequenceIteration");
		// Before the count's label and editor, or the space that holds them.
		const int editors = m_editor_space ? m_header->indexOf(m_editor_space) : m_header->count() - 3;
		// With no deferred space, count()-3 counts back over the remove button and the two entries
		// before it. For example, toggle, title, stretch, label, editor and remove make 6 entries,
		// so the label goes in at index 3.
		m_header->insertWidget(editors, m_iteration);
	}

	QVBoxLayout *layout = new QVBoxLayout(this);
	layout->addWidget(m_frame);
	layout->setContentsMargins(1, 1, 1, 1);
	layout->setSpacing(0);
	layout->setAlignment(Qt::AlignTop);

	setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
	setAcceptDrops(true);
	// setEnabledState emits enable on each child, so through this connection each nested item runs
	// its own setEnabledState, down every level.
	connect(this, &IndigoSequenceItem::enable, this, &IndigoSequenceItem::setEnabledState);
}

void IndigoSequenceItem::make_buttons() {
	m_toggle = new QToolButton(m_frame);
	m_toggle->setCheckable(true);
	m_toggle->setFixedSize(TOGGLE_SIZE, TOGGLE_SIZE);
	m_toggle->setObjectName("IndigoSequenceToggle");
	m_toggle->setContentsMargins(5, 0, 0, 0);
	m_toggle->setChecked(m_omitted);
	m_toggle->setToolTip(tr(m_omitted ? TOGGLE_TIP_OFF : TOGGLE_TIP_ON));
	// In a full build the buttons are made before setIdle, so m_icon is still empty here and the
	// icon comes from the setIdle call that follows.
	if (!m_icon.isEmpty())
		m_toggle->setIcon(cached_icon(m_icon));
	connect(m_toggle, &QToolButton::clicked, this, &IndigoSequenceItem::toggleOmitted);

	m_remove = new QToolButton(m_frame);
	m_remove->setText(QString::fromUtf8("\u2715"));
	m_remove->setIconSize(QSize(14, 14));
	m_remove->setFixedSize(REMOVE_SIZE, REMOVE_SIZE);
	m_remove->setObjectName("IndigoSequenceRemove");
	m_remove->setContentsMargins(5, 0, 0, 0);
	m_remove->setToolTip(tr("Remove this item"));
	connect(m_remove, &QToolButton::clicked, this, &IndigoSequenceItem::removeWidget);
}

// A deferred item's buttons take the places of their spaces.
void IndigoSequenceItem::place_buttons() {
	make_buttons();
	// Each space is swapped at its own index. Swapping one entry for one keeps the count, so the
	// remove space's index stays valid after the toggle is placed.
	for (auto place : { std::make_pair(&m_toggle_space, (QWidget *)m_toggle), std::make_pair(&m_remove_space, (QWidget *)m_remove) }) {
		const int at = m_header->indexOf(*place.first);
		m_header->removeItem(*place.first);
		delete *place.first;
		*place.first = nullptr;
		m_header->insertWidget(at, place.second);
		// A child widget added after its parent is shown stays hidden until shown, hence the
		// explicit show.
		if (isVisible())
			place.second->show();
	}
}

IndigoSequenceItem *IndigoSequenceItem::makePrototype(const QString &action, QWidget *parent) {
	// Made with no parent, so it is laid out as a top-level widget. WA_DontShowOnScreen lets
	// show() run the layout without any window appearing.
	IndigoSequenceItem *p = new IndigoSequenceItem(action, nullptr);
	// Laid out once off screen, to learn the room its editors take, with the
	// look it has in the editor.
	p->setStyleSheet(styleSheet());
	p->setAttribute(Qt::WA_DontShowOnScreen);
	p->show();
	int width = 0, height = 0;
	for (QWidget *w : p->m_editor_widgets) {
		QLayoutItem *entry = p->m_header->itemAt(p->m_header->indexOf(w));
		// Width sums each editor's minimum width plus the header spacing; height takes the tallest
		// size hint. For example, editors 80 and 120 wide with spacing 4 give 208.
		width += entry->minimumSize().width() + p->m_header->spacing();
		height = std::max(height, entry->sizeHint().height());
	}
	p->m_editor_size = QSize(width, height);
	p->hide();
	for (auto e = p->m_editors.constBegin(); e != p->m_editors.constEnd(); ++e)
		p->m_read.insert(e.key(), p->parameterValue(e.key()));
	p->setParent(parent);
	p->hide();
	return p;
}

// A deferred item copies the prototype's values, so parameterIndexes and the read values work
// unbuilt, and it holds one fixed spacer of the prototype's measured size in place of all its
// editors.
void IndigoSequenceItem::defer_editors(IndigoSequenceItem *prototype) {
	m_built = false;
	m_prototype = prototype;
	m_read = prototype->m_read;
	m_editor_space = new QSpacerItem(prototype->m_editor_size.width(), prototype->m_editor_size.height(),
		QSizePolicy::Fixed, QSizePolicy::Fixed);
	m_header->addItem(m_editor_space);
}

// Builds at most once, because m_built guards every later call. The buttons are placed first, so
// m_remove already sits in the header when the editors are added.
void IndigoSequenceItem::buildEditors() {
	if (m_built)
		return;
	m_built = true;
	m_prototype = nullptr;
	if (m_toggle_space)
		place_buttons();
	if (m_editor_space) {
		m_header->removeItem(m_editor_space);
		delete m_editor_space;
		m_editor_space = nullptr;
	}
	const auto &actions = SequenceItemModel::instance().actions();
	auto found = actions.constFind(m_action);
	// An unknown action ends up built but with no editors.
	if (found == actions.constEnd())
		return;
	for (auto p = found->parameters.constBegin(); p != found->parameters.constEnd(); ++p) {
		addParameterEditor(p->label, p->type, p.key());
		// A date the script left out keeps the one read before.
		if (!m_pending.contains(p.key()) && p->type == SequenceParameterType::DateTime && m_read.contains(p.key()))
			set_value(p.key(), m_read.value(p.key()), nullptr);
	}
	// Pending values are applied only after every editor exists.
	for (auto v = m_pending.constBegin(); v != m_pending.constEnd(); ++v)
		set_value(v.key(), v.value(), nullptr);
	// Once built, parameterIndexes reads m_editors, so the deferred copies are dropped.
	m_pending.clear();
	m_read.clear();
	// These editors are created after the item may already be shown, so visible items must show
	// them explicitly.
	for (QWidget *w : m_editor_widgets)
		if (isVisible())
			w->show();
}

// An unbuilt item reports the prototype's parameter indexes without building anything.
QList<int> IndigoSequenceItem::parameterIndexes() const {
	if (m_built)
		return m_editors.keys();
	return m_read.keys();
}

QWidget *IndigoSequenceItem::parameterEditor(int index) const {
	// Asking for any widget forces the build, so callers always get a real editor; the const_cast
	// is there because building changes the item.
	const_cast<IndigoSequenceItem *>(this)->buildEditors();
	return m_editors.value(index);
}

QToolButton *IndigoSequenceItem::executionToggle() const {
	const_cast<IndigoSequenceItem *>(this)->buildEditors();
	return m_toggle;
}

QToolButton *IndigoSequenceItem::removeButton() const {
	const_cast<IndigoSequenceItem *>(this)->buildEditors();
	return m_remove;
}

QToolButton *IndigoSequenceItem::objectButton() const {
	const_cast<IndigoSequenceItem *>(this)->buildEditors();
	return m_object_button;
}

// A deferred item asks the editor to build what shows in its view.
void IndigoSequenceItem::want_editors() {
	// Move, resize and show events all land here. Built items return at once, and the editor
	// gathers the requests and builds only what is in view.
	if (m_built)
		return;
	if (IndigoSequence *editor = sequence())
		editor->scheduleVisibleEditors();
}

void IndigoSequenceItem::moveEvent(QMoveEvent *event) {
	want_editors();
	QWidget::moveEvent(event);
}

void IndigoSequenceItem::resizeEvent(QResizeEvent *event) {
	want_editors();
	QWidget::resizeEvent(event);
}

void IndigoSequenceItem::showEvent(QShowEvent *event) {
	want_editors();
	QWidget::showEvent(event);
}

void IndigoSequenceItem::header_append(QWidget *w) {
	// Widgets go before the remove button when it is already in the header, and at the end
	// otherwise.
	const int at = m_remove ? m_header->indexOf(m_remove) : -1;
	if (at >= 0)
		m_header->insertWidget(at, w);
	else
		m_header->addWidget(w);
}

// An omitted item's icon ignores the run state, and a repeat has its own omitted icon. m_icon is
// kept so make_buttons can apply it later.
void IndigoSequenceItem::setStateIcon(int state) {
	if (m_omitted)
		m_icon = isRepeat() ? QStringLiteral(":/resource/led-noexec-cb.png") : QStringLiteral(":/resource/led-noexec.png");
	else
		m_icon = state_icon(m_action, state);
	if (m_toggle)
		m_toggle->setIcon(cached_icon(m_icon));
}

void IndigoSequenceItem::setIdle() {
	setStateIcon(STATE_IDLE);
}

void IndigoSequenceItem::setBusy() {
	setStateIcon(STATE_BUSY);
}

void IndigoSequenceItem::setAlert() {
	setStateIcon(STATE_ALERT);
}

void IndigoSequenceItem::setOk() {
	setStateIcon(STATE_OK);
}

// Only repeat items have m_iteration; for any other item this does nothing.
void IndigoSequenceItem::setIteration(int iteration) {
	if (m_iteration)
		m_iteration->setText(QStringLiteral("Iteration: <b>%1</b>").arg(iteration));
}

// Returning when nothing changes also stops the recursion. Clearing the flag un-omits only the
// nearest enclosing repeat, and without propagation. For example, in an omitted repeat with
// omitted children A and B, un-omitting A un-omits the repeat while B stays omitted. Any change
// also resets the icon to idle.
void IndigoSequenceItem::setOmitted(bool omitted, bool propagate) {
	if (omitted == m_omitted)
		return;
	m_omitted = omitted;
	if (m_toggle) {
		m_toggle->setChecked(omitted);
		m_toggle->setToolTip(tr(omitted ? TOGGLE_TIP_OFF : TOGGLE_TIP_ON));
	}
	setIdle();
	if (isRepeat() && propagate)
		for (IndigoSequenceItem *child : childItems())
			child->setOmitted(omitted, true);
	if (!omitted)
		for (IndigoSequenceItem *up = owner_item(this); up; up = owner_item(up))
			if (up->isRepeat()) {
				up->setOmitted(false, false);
				break;
			}
}

void IndigoSequenceItem::toggleOmitted() {
	// The click has already flipped the checkable button, so while locked it is set back to match
	// m_omitted.
	if (!m_enabled) {
		m_toggle->setChecked(m_omitted);
		return;
	}
	setOmitted(m_toggle->isChecked(), true);
	notifySequenceChanged();
}

void IndigoSequenceItem::removeWidget() {
	if (!m_enabled)
		return;
	IndigoSequence *editor = sequence();
	// The item is refused while it, or one of its nested items, is the drag source, so the running
	// drag never loses its source.
	if (editor && editor->draggedItem() && (editor->draggedItem() == this || isAncestorOf(editor->draggedItem())))
		return;
	notifySequenceChanged();
	// Out of its list at once, so the counts of the editor never include it.
	if (IndigoSequenceItem *repeat = owner_item(this))
		repeat->takeChildItem(this);
	else if (parentWidget() && parentWidget()->layout())
		parentWidget()->layout()->removeWidget(this);
	hide();
	// Deletion is deferred because this runs inside the clicked signal of m_remove, a child of
	// this item.
	deleteLater();
	if (editor)
		editor->setIdle();
}

// Only the editors are disabled. The toggle and remove buttons stay enabled, and their handlers
// check m_enabled instead.
void IndigoSequenceItem::setEnabledState(bool enabled) {
	m_enabled = enabled;
	for (QWidget *editor : m_editors)
		editor->setEnabled(enabled);
	if (isRepeat())
		for (IndigoSequenceItem *child : childItems())
			emit child->enable(enabled);
}

// The nearest editor among the ancestors; nullptr while the item sits in no editor.
IndigoSequence *IndigoSequenceItem::sequence() const {
	for (QWidget *p = parentWidget(); p; p = p->parentWidget())
		if (IndigoSequence *editor = qobject_cast<IndigoSequence *>(p))
			return editor;
	return nullptr;
}

// The editor's setIdle is how a change gets reported; outside an editor this does nothing.
void IndigoSequenceItem::notifySequenceChanged() {
	if (IndigoSequence *editor = sequence())
		editor->setIdle();
}

// The overlay and the nested drop indicator are made when first needed: a long
// sequence then costs two widgets less per item.
void IndigoSequenceItem::showDragHighlight() {
	if (!m_highlight) {
		m_highlight = new QWidget(this);
		m_highlight->setStyleSheet("background-color: rgba(255, 255, 255, 15);");
	}
	// The geometry is set on each show because the item may have been resized since the last one.
	m_highlight->setGeometry(rect());
	m_highlight->show();
	m_highlight->raise();
}

void IndigoSequenceItem::hideDragHighlight() {
	if (m_highlight)
		m_highlight->hide();
}

void IndigoSequenceItem::addChildItem(IndigoSequenceItem *item) {
	if (m_nested)
		insertChildItem(m_nested->count(), item);
}

// Does nothing for a non-repeat item, a null item, or the item itself. The layout reparents the
// item to m_frame, which is what makes owner_item and sequence() find this repeat and its editor.
void IndigoSequenceItem::insertChildItem(int index, IndigoSequenceItem *item) {
	if (!m_nested || !item || item == this)
		return;
	m_nested->insertWidget(index, item);
	item->setEnabledState(m_enabled);
}

// Takes the item out of the nested layout only; it is neither deleted nor reparented. Returns
// false when it is not a child.
bool IndigoSequenceItem::takeChildItem(IndigoSequenceItem *item) {
	if (!m_nested || m_nested->indexOf(item) < 0)
		return false;
	m_nested->removeWidget(item);
	return true;
}

void IndigoSequenceItem::clearChildItems() {
	if (!m_nested)
		return;
	// Empties the list from the front; widgets are hidden and deleted later, and each layout entry
	// is deleted at once.
	while (QLayoutItem *entry = m_nested->takeAt(0)) {
		if (QWidget *w = entry->widget()) {
			w->hide();
			w->deleteLater();
		}
		delete entry;
	}
}

QWidget *IndigoSequenceItem::nestedParent() const {
	return m_frame;
}

// Returns -1 for a non-repeat item, a null item, or an item not in the list.
int IndigoSequenceItem::childIndexOf(IndigoSequenceItem *item) const {
	return m_nested && item ? m_nested->indexOf(item) : -1;
}

QList<IndigoSequenceItem *> IndigoSequenceItem::childItems() const {
	QList<IndigoSequenceItem *> children;
	if (!m_nested)
		return children;
	// Keeps layout order and skips any entry that is not an item widget.
	for (int i = 0; i < m_nested->count(); i++)
		if (IndigoSequenceItem *item = qobject_cast<IndigoSequenceItem *>(m_nested->itemAt(i)->widget()))
			children.append(item);
	return children;
}

// p is in item coordinates, and the nested geometries are in frame coordinates, hence the
// translation by m_frame->pos(). A point above a child's midpoint drops before it; one in its
// lower half drops after it. For example, with a child spanning 10 to 49 (midpoint 30), y 25 gives
// i and y 40 gives i+1.
int IndigoSequenceItem::dropIndexAt(const QPoint &p) const {
	if (!m_nested)
		return 0;
	const int count = m_nested->count();
	for (int i = 0; i < count; i++) {
		const QRect g = m_nested->itemAt(i)->geometry().translated(m_frame->pos());
		const int t = g.top(), b = g.bottom();
		if (t + (b - t + 1) / 2 > p.y())
			return i;
		if (b > p.y())
			return i + 1;
	}
	return count;
}

void IndigoSequenceItem::showDropIndicator(int index) {
	if (!m_nested)
		return;
	if (!m_drop_indicator) {
		m_drop_indicator = new QFrame(this);
		m_drop_indicator->setFrameShape(QFrame::HLine);
		m_drop_indicator->setFrameShadow(QFrame::Sunken);
	}
	const QMargins m = m_nested->contentsMargins();
	const int spacing = m_nested->spacing();
	const int count = m_nested->count();
	int top;
	// With the margins set in build, an empty list puts the line at 5 + 30 = 35. Otherwise it sits
	// half a spacing above the target child, or below the last one.
	if (count == 0)
		top = spacing + m.left();
	else if (index < count)
		top = m_nested->itemAt(index)->geometry().translated(m_frame->pos()).top() - spacing / 2;
	else
		top = m_nested->itemAt(count - 1)->geometry().translated(m_frame->pos()).bottom() + spacing / 2;
	// The line is inset 10 from each margin. For example, a 400-wide frame with margins 30 and 0
	// gives x 40 and width 350.
	m_drop_indicator->setGeometry(m.left() + 10, top, m_frame->width() - m.left() - m.right() - 20, 2);
	m_drop_indicator->show();
	m_drop_indicator->raise();
}

void IndigoSequenceItem::hideDropIndicator() {
	if (m_drop_indicator)
		m_drop_indicator->hide();
}

void IndigoSequenceItem::contextMenuEvent(QContextMenuEvent *event) {
	// While locked the event is accepted without a menu, so no ancestor shows one either. A
	// non-repeat item ignores it, so it passes on to the enclosing repeat or the editor.
	if (!m_enabled) {
		event->accept();
		return;
	}
	if (!isRepeat()) {
		event->ignore();
		return;
	}
	event->accept();
	m_insertion_point = event->pos();
	showDropIndicator(dropIndexAt(m_insertion_point));
	// A load while the menu runs deletes this item and the menu with it.
	QPointer<IndigoSequenceItem> alive(this);
	QPointer<QMenu> menu = build_sequence_action_menu(this, this, SLOT(addItemFromMenu()), true);
	// exec runs a nested event loop, which is why alive is checked afterwards before anything is
	// touched.
	menu->exec(event->globalPos());
	if (!alive)
		return;
	delete menu;
	hideDropIndicator();
}

void IndigoSequenceItem::addItemFromMenu() {
	// The action's data carries the action name. The new item is parented to the frame, inherits
	// the repeat's omitted flag, and goes in at the place where the menu was opened.
	QAction *action = qobject_cast<QAction *>(sender());
	if (!action || !m_nested)
		return;
	IndigoSequenceItem *item = new IndigoSequenceItem(action->data().toString(), m_frame);
	if (m_omitted)
		item->setOmitted(true, true);
	insertChildItem(dropIndexAt(m_insertion_point), item);
	notifySequenceChanged();
}
