// Sky-object search: the user's objects, then the deep-sky table, then the
// star table, each in its own order, by part of a name, ignoring case; and
// the texts a list shows for each match.
#ifndef ZEL_OBJECT_SEARCH_H
#define ZEL_OBJECT_SEARCH_H

#include <vector>

#include <QList>
#include <QString>

#include "custom_object.h"
#include "indigocat.h"

Q_DECLARE_METATYPE(indigo_dso_entry *)
Q_DECLARE_METATYPE(indigo_star_entry *)

enum sky_object_source { SKY_OBJECT_CUSTOM, SKY_OBJECT_DSO, SKY_OBJECT_STAR };

struct sky_object_match {
	sky_object_source source;
	const CustomObject *custom;    // exactly one of the three is set
	const indigo_dso_entry *dso;
	const indigo_star_entry *star;
};

// The tables searched, each ending with its end row; the catalogue's by default.
struct sky_object_tables {
	const indigo_dso_entry *dso;
	const indigo_star_entry *stars;
};
sky_object_tables catalogue_tables();

// Clears out and appends the matches of text (used as given: callers trim).
// An empty text matches nothing; custom_only stops after the user's objects.
void search_sky_objects(const QString &text, const QList<CustomObject *> &custom, bool custom_only, const sky_object_tables &tables,
	std::vector<sky_object_match> *out);

// What a chosen match stands for: its name (the id, "HIP" and the number, or
// the user's name), RA in hours and Dec in degrees.
struct sky_object_target {
	QString name;
	double ra;
	double dec;
};
sky_object_target sky_object_target_of(const sky_object_match &match);

// What the telescope tab's entry of this name points at: the user's object
// of that name (exact), then the first deep-sky row whose id is the name, then
// the first star whose designation it is, a later one replacing an earlier
// one; an entry of the user's own keeps the user's position. False when none
// has the name.
bool sky_object_position(const QString &name, bool users_entry, const QList<CustomObject *> &custom, const sky_object_tables &tables,
	sky_object_target *out);

// The list entry's text and its rich-text tool tip.
QString sky_object_text(const sky_object_match &match);
QString sky_object_tooltip(const sky_object_match &match);

// "HIP" followed by the number, e.g. HIP32349.
QString star_designation(int32_t hip);

#endif
