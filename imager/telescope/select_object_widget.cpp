// SelectObjectWidget: layout, search into the list and the chosen object.
#include "select_object_widget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "indigo_base.h"
#include "object_search.h"
#include "sky_object_list.h"

// Registers the three pointer types that object-keyed entries return under Qt::UserRole and
// onObjectClicked reads back. build calls it at every construction, and registering a type again
// does no harm.
static void register_object_meta_types() {
	qRegisterMetaType<CustomObject *>("CustomObject*");
	qRegisterMetaType<indigo_dso_entry *>("indigo_dso_entry*");
	qRegisterMetaType<indigo_star_entry *>("indigo_star_entry*");
}

// build runs before the store exists. The list stays empty until the first search, which comes
// from user input after the store has loaded.
SelectObjectWidget::SelectObjectWidget(QWidget *parent) : QFrame(parent) {
	build();
	m_store = new CustomObjectDatabase();
	m_store->load();
}

SelectObjectWidget::~SelectObjectWidget() {
	// The items point at the objects: they go first.
	m_list->clear();
	delete m_store;
}

void SelectObjectWidget::build() {
	register_object_meta_types();
	setFrameShape(QFrame::StyledPanel);
	setContentsMargins(0, 0, 0, 0);
	m_layout = new QGridLayout(this);
	m_layout->setAlignment(Qt::AlignTop);
	m_layout->addWidget(new QLabel(tr("Search: ")), 0, 0);
	m_search = new QLineEdit;
	m_search->setPlaceholderText(tr("E.g. M42, Zel, Vega ..."));
	m_layout->addWidget(m_search, 0, 1, 1, 4);
	m_custom_only = new QCheckBox(tr("Custom objects only"));
	m_layout->addWidget(m_custom_only, 1, 1, 1, 4);
	m_list = new QListWidget;
	m_list->setStyleSheet("QListWidget {border: 1px solid #404040;}");
	m_list->setUniformItemSizes(true);   // a one-letter search lists thousands
	m_layout->addWidget(m_list, 2, 0, 1, 5);

	// textEdited fires only on edits by the user, not on setText, so setting the field from code
	// starts no search.
	connect(m_search, &QLineEdit::textEdited, this, &SelectObjectWidget::onSearchTextChanged);
	connect(m_search, &QLineEdit::returnPressed, this, &SelectObjectWidget::onSearchEntered);
	connect(m_custom_only, &QCheckBox::clicked, this, &SelectObjectWidget::onCustomObjectsOnlyChecked);
	// Keyboard moves reach onObjectClicked through the selection change. A click on the entry that
	// is already selected changes no selection, so itemClicked covers that case.
	connect(m_list, &QListWidget::itemSelectionChanged, this, &SelectObjectWidget::onObjectSelected);
	connect(m_list, &QListWidget::itemClicked, this, &SelectObjectWidget::onObjectClicked);
}

void SelectObjectWidget::showEvent(QShowEvent *event) {
	QFrame::showEvent(event);
	// The search field takes the focus each time the widget is shown, so typing can start at once.
	m_search->setFocus(Qt::OtherFocusReason);
}

void SelectObjectWidget::onSearchTextChanged(const QString &text) {
	// Object-keyed with trimmed text: entries carry pointers into m_store, and blanks around the
	// text are dropped before searching.
	search_sky_object_page({ m_custom_only, m_list, m_store, SKY_KEY_OBJECT, true }, text);
}

void SelectObjectWidget::onSearchEntered() {
	// Making row 0 current selects it, and the selection change then emits objectSelected for the
	// first entry.
	if (choose_first_sky_object(m_list))
		indigo_debug("%s -> 0\n", "onSearchEntered");
}

void SelectObjectWidget::onCustomObjectsOnlyChecked(bool) {
	onSearchTextChanged(m_search->text());
}

void SelectObjectWidget::onObjectSelected() {
	// currentItem is null right after the list is cleared; onObjectClicked then returns at once.
	onObjectClicked(m_list->currentItem());
}

void SelectObjectWidget::onObjectClicked(QListWidgetItem *item) {
	if (!item)
		return;
	const QVariant key = item->data(Qt::UserRole);
	sky_object_match match = {};
	// Each value<T>() gives null unless the variant holds exactly that pointer type, so the first
	// non-null result picks the source. A name-keyed entry holds a string, so it emits nothing
	// here.
	if ((match.custom = key.value<CustomObject *>()))
		match.source = SKY_OBJECT_CUSTOM;
	else if ((match.dso = key.value<indigo_dso_entry *>()))
		match.source = SKY_OBJECT_DSO;
	else if ((match.star = key.value<indigo_star_entry *>()))
		match.source = SKY_OBJECT_STAR;
	else
		return;
	const sky_object_target target = sky_object_target_of(match);
	emit objectSelected(target.name, target.ra, target.dec);
}
