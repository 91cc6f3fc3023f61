/*
 * Reads a star selection property into a star_selection and bounds each value, so odd server input
 * still gives something drawable. The named items X, Y, COUNT, RADIUS and EDGE_CLIPPING are looked
 * up first. COUNT must be known before the extra stars are gathered in one pass, keyed by the
 * number in their names.
 */
#include "star_selection.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

static const indigo_item *item_named(const indigo_property *property, const char *name) {
	// indigo_get_item takes a non-const property, hence the cast.
	return indigo_get_item(const_cast<indigo_property *>(property), name);
}

static double finite_or_zero(double value) {
	return isfinite(value) ? value : 0;
}

static double bounded(double value, double maximum) {
	return isfinite(value) ? fmin(fmax(value, 0), maximum) : 0;
}

// j of an item named "X_j" or "Y_j" (axis 'X' or 'Y'); 0 for any other name.
static int extra_index(const char *name, char *axis) {
	// The digit test rules out signs, blanks and leading zeros before strtol: "X_12" gives 12,
	// while "X_1", "X_02" and "X_3a" give 0.
	if ((name[0] != 'X' && name[0] != 'Y') || name[1] != '_' || name[2] < '1' || name[2] > '9')
		return 0;
	char *end;
	long j = strtol(name + 2, &end, 10);
	*axis = name[0];
	return *end == 0 && j >= 2 && j <= STAR_SELECTION_MAX_COUNT ? (int)j : 0;
}

// The extra stars in one pass over the items, however many the server sent.
static void read_extra_stars(const indigo_property *property, star_selection *s) {
	// Indexed by j, so slots 0 and 1 stay unused; a repeated name overwrites the earlier value.
	std::vector<double> xs((size_t)s->count + 1, 0), ys((size_t)s->count + 1, 0);
	for (int i = 0; i < property->count; i++) {
		char axis;
		int j = extra_index(property->items[i].name, &axis);
		if (j > 0 && j <= s->count)
			(axis == 'X' ? xs : ys)[(size_t)j] = finite_or_zero(property->items[i].number.value);
	}
	// Stars are appended in j order, and a star with either coordinate at 0 is skipped.
	for (int j = 2; j <= s->count; j++)
		if (xs[(size_t)j] > 0 && ys[(size_t)j] > 0)
			s->extra.append(QPointF(xs[(size_t)j], ys[(size_t)j]));
}

int star_selection_size(double radius) {
	// Radius 3.4 gives lround(7.8) = 8; the 1e6 bound keeps the result within int.
	return (int)lround(2 * bounded(radius, 1e6) + 1);
}

star_selection read_star_selection(const indigo_property *property) {
	star_selection s;
	if (!property)
		return s;
	if (const indigo_item *x = item_named(property, "X"))
		s.x = finite_or_zero(x->number.value);
	if (const indigo_item *y = item_named(property, "Y"))
		s.y = finite_or_zero(y->number.value);
	if (const indigo_item *count = item_named(property, "COUNT"))
		s.count = (int)bounded(count->number.value, STAR_SELECTION_MAX_COUNT);
	if (const indigo_item *radius = item_named(property, "RADIUS"))
		s.size = star_selection_size(radius->number.value);
	if (const indigo_item *edge = item_named(property, "EDGE_CLIPPING"))
		s.edge_clipping = bounded(edge->number.value, 1e6);
	read_extra_stars(property, &s);
	return s;
}
