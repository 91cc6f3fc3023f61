// List entries of the sky-object search.
#include "sky_object_list.h"

#include <QCheckBox>
#include <QListWidget>

namespace {

// A role one past Qt::UserRole, read only by is_users_sky_object, so the key under Qt::UserRole
// keeps a single meaning.
const int users_entry_role = Qt::UserRole + 1;

// One entry. A name-keyed entry of the user's objects takes its texts when it
// is made: the store may lose the object while the list still shows it.
class SkyObjectItem : public QListWidgetItem {
public:
	SkyObjectItem(const sky_object_match &match, sky_object_key key) : QListWidgetItem(sky_object_text(match)), m_match(match), m_key(key) {
		// Only a name-keyed user entry drops its pointer. Object-keyed entries keep theirs, and
		// their widget clears its list before deleting the store.
		if (key == SKY_KEY_NAME && match.source == SKY_OBJECT_CUSTOM) {
			m_name = match.custom->m_name;
			m_tooltip = sky_object_tooltip(match);
			m_match.custom = nullptr;
		}
	}
	// Roles are answered on demand rather than stored with setData, so a tool tip is built only
	// when Qt asks for it.
	QVariant data(int role) const override {
		if (role == Qt::ToolTipRole)
			return m_match.custom || m_match.source != SKY_OBJECT_CUSTOM ? sky_object_tooltip(m_match) : m_tooltip;
		if (role == users_entry_role)
			return m_key == SKY_KEY_NAME && m_match.source == SKY_OBJECT_CUSTOM;
		if (role != Qt::UserRole)
			return QListWidgetItem::data(role);
		// A name-keyed entry returns a string: the saved user name, or the catalogue object's
		// target name, which the window looks up again when the entry is chosen.
		if (m_key == SKY_KEY_NAME)
			return m_match.source == SKY_OBJECT_CUSTOM ? m_name : sky_object_target_of(m_match).name;
		switch (m_match.source) {
		case SKY_OBJECT_CUSTOM:
			return QVariant::fromValue(const_cast<CustomObject *>(m_match.custom));
		case SKY_OBJECT_DSO:
			return QVariant::fromValue(const_cast<indigo_dso_entry *>(m_match.dso));
		case SKY_OBJECT_STAR:
			// A star falls through to the return after the switch, and so does any source value
			// not listed.
			break;
		}
		return QVariant::fromValue(const_cast<indigo_star_entry *>(m_match.star));
	}

private:
	sky_object_match m_match;
	const sky_object_key m_key;
	QString m_name, m_tooltip;
};

}  // namespace

void show_sky_objects(QListWidget *list, const std::vector<sky_object_match> &matches, sky_object_key key) {
	// Repainting is held off while thousands of items may be added, then turned back on so the
	// list repaints once.
	list->setUpdatesEnabled(false);
	{
		const QSignalBlocker quiet(list);   // clearing is not a choice
		list->clear();
	}
	for (const sky_object_match &match : matches)
		list->addItem(new SkyObjectItem(match, key));
	list->setUpdatesEnabled(true);
}

void search_sky_object_page(const sky_object_page &page, const QString &text) {
	const QString searched = page.trimmed ? text.trimmed() : QString::fromUtf8(text.toUtf8().left(511));
	std::vector<sky_object_match> matches;
	search_sky_objects(searched, page.store->list(), page.custom_only->isChecked(), catalogue_tables(), &matches);
	show_sky_objects(page.list, matches, page.key);
}

bool choose_first_sky_object(QListWidget *list) {
	if (!list || list->count() == 0)
		return false;
	list->setCurrentRow(0);
	list->setFocus(Qt::OtherFocusReason);
	return true;
}

bool is_users_sky_object(const QListWidgetItem *item) {
	return item && item->data(users_entry_role).toBool();
}
