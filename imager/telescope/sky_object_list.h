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

class QListWidget;
class QListWidgetItem;

enum sky_object_key { SKY_KEY_OBJECT, SKY_KEY_NAME };

// Replaces the list's entries with the matches, in their order. Clearing the
// list sends no selection signal.
void show_sky_objects(QListWidget *list, const std::vector<sky_object_match> &matches, sky_object_key key);
// Enter in the search field: the first entry becomes current (and so chosen)
// and the list takes the focus; false when the list is empty.
bool choose_first_sky_object(QListWidget *list);
// Whether a name-keyed entry stands for one of the user's objects.
bool is_users_sky_object(const QListWidgetItem *item);

#endif
