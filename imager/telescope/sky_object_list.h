// List entries of the sky-object search: the text, the rich-text tool tip
// (made when it is asked for) and the key under Qt::UserRole. The selection
// widget keys an entry by the object itself (the user's object or the
// catalogue row); the telescope tab by its name (the user's name, the row's
// id or the star's designation), and its user entries keep no pointer into
// the store.
#ifndef ZEL_SKY_OBJECT_LIST_H
#define ZEL_SKY_OBJECT_LIST_H

#include <vector>

#include "object_search.h"

class CustomObjectDatabase;
class QCheckBox;
class QListWidget;
class QListWidgetItem;

enum sky_object_key { SKY_KEY_OBJECT, SKY_KEY_NAME };

// One search page: its "Custom objects only" box, its list, the user's
// objects it searches, how its entries are keyed, and how it takes the text:
// trimmed (the selection widget) or as typed, cut to 511 bytes (the
// telescope tab).
struct sky_object_page {
	const QCheckBox *custom_only;
	QListWidget *list;
	const CustomObjectDatabase *store;
	sky_object_key key;
	bool trimmed;
};
// The search of a page: its list shows the matches of the text.
void search_sky_object_page(const sky_object_page &page, const QString &text);

// Replaces the list's entries with the matches, in their order. Clearing the
// list sends no selection signal.
void show_sky_objects(QListWidget *list, const std::vector<sky_object_match> &matches, sky_object_key key);
// Enter in the search field: the first entry becomes current (and so chosen)
// and the list takes the focus; false when the list is empty.
bool choose_first_sky_object(QListWidget *list);
// Whether a name-keyed entry stands for one of the user's objects.
bool is_users_sky_object(const QListWidgetItem *item);

#endif
