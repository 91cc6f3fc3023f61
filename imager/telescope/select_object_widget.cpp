// SelectObjectWidget: layout, search into the list and the chosen object.
#include "select_object_widget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "indigo_base.h"
#include "object_search.h"

static void register_object_meta_types() {
	qRegisterMetaType<CustomObject *>("CustomObject*");
	qRegisterMetaType<indigo_dso_entry *>("indigo_dso_entry*");
	qRegisterMetaType<indigo_star_entry *>("indigo_star_entry*");
}

SelectObjectWidget::SelectObjectWidget(QWidget *parent) : QFrame(parent) {
	build();
	m_store = new CustomObjectDatabase();
	m_owns_store = true;
	m_store->load();
}

SelectObjectWidget::SelectObjectWidget(CustomObjectDatabase *store, QWidget *parent) : QFrame(parent), m_store(store) {
	build();
}

SelectObjectWidget::~SelectObjectWidget() {
	// The items point at the objects: they go first.
	m_list->clear();
	if (m_owns_store)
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

	connect(m_search, &QLineEdit::textEdited, this, &SelectObjectWidget::onSearchTextChanged);
	connect(m_search, &QLineEdit::returnPressed, this, &SelectObjectWidget::onSearchEntered);
	connect(m_custom_only, &QCheckBox::clicked, this, &SelectObjectWidget::onCustomObjectsOnlyChecked);
	connect(m_list, &QListWidget::itemSelectionChanged, this, &SelectObjectWidget::onObjectSelected);
	connect(m_list, &QListWidget::itemClicked, this, &SelectObjectWidget::onObjectClicked);
}

void SelectObjectWidget::showEvent(QShowEvent *event) {
	QFrame::showEvent(event);
	m_search->setFocus(Qt::OtherFocusReason);
}

namespace {

// The list item of one match: its text; the tool tip is made when it is
// asked for, and the key is the row itself.
class SkyObjectItem : public QListWidgetItem {
public:
	explicit SkyObjectItem(const sky_object_match &match) : QListWidgetItem(sky_object_text(match)), m_match(match) {
	}
	QVariant data(int role) const override {
		if (role == Qt::ToolTipRole)
			return sky_object_tooltip(m_match);
		if (role != Qt::UserRole)
			return QListWidgetItem::data(role);
		switch (m_match.source) {
		case SKY_OBJECT_CUSTOM:
			return QVariant::fromValue(const_cast<CustomObject *>(m_match.custom));
		case SKY_OBJECT_DSO:
			return QVariant::fromValue(const_cast<indigo_dso_entry *>(m_match.dso));
		case SKY_OBJECT_STAR:
			break;
		}
		return QVariant::fromValue(const_cast<indigo_star_entry *>(m_match.star));
	}

private:
	const sky_object_match m_match;
};

}  // namespace

void SelectObjectWidget::onSearchTextChanged(const QString &text) {
	std::vector<sky_object_match> matches;
	search_sky_objects(text.trimmed(), m_store->list(), m_custom_only->isChecked(), catalogue_tables(), &matches);
	m_list->setUpdatesEnabled(false);
	{
		const QSignalBlocker quiet(m_list);   // clearing is not a choice
		m_list->clear();
	}
	for (const sky_object_match &match : matches)
		m_list->addItem(new SkyObjectItem(match));
	m_list->setUpdatesEnabled(true);
}

void SelectObjectWidget::onSearchEntered() {
	if (m_list->count() == 0)
		return;
	m_list->setCurrentRow(0);
	m_list->setFocus(Qt::OtherFocusReason);
	indigo_debug("%s -> 0\n", "onSearchEntered");
}

void SelectObjectWidget::onCustomObjectsOnlyChecked(bool) {
	onSearchTextChanged(m_search->text());
}

void SelectObjectWidget::onObjectSelected() {
	onObjectClicked(m_list->currentItem());
}

void SelectObjectWidget::onObjectClicked(QListWidgetItem *item) {
	if (!item)
		return;
	const QVariant key = item->data(Qt::UserRole);
	sky_object_match match = {};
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

CustomObject *SelectObjectWidget::current_custom_object() const {
	QListWidgetItem *item = m_list->currentItem();
	return item ? item->data(Qt::UserRole).value<CustomObject *>() : nullptr;
}

void SelectObjectWidget::remove_current_item() {
	const QSignalBlocker quiet(m_list);   // the next item is not chosen by this
	delete m_list->currentItem();
}
