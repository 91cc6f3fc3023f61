#include "star_selection.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

static const indigo_item *item_named(const indigo_property *property, const char *name) {
	for (int i = 0; i < property->count; i++)
		if (strncmp(property->items[i].name, name, INDIGO_NAME_SIZE) == 0)
			return &property->items[i];
	return nullptr;
}

static double bounded(double value, double maximum) {
	return isfinite(value) ? fmin(fmax(value, 0), maximum) : 0;
}

star_selection read_star_selection(const indigo_property *property) {
	star_selection s;
	if (!property)
		return s;
	if (const indigo_item *x = item_named(property, "X"))
		s.x = x->number.value;
	if (const indigo_item *y = item_named(property, "Y"))
		s.y = y->number.value;
	if (const indigo_item *count = item_named(property, "COUNT"))
		s.count = (int)bounded(count->number.value, STAR_SELECTION_MAX_COUNT);
	if (const indigo_item *radius = item_named(property, "RADIUS"))
		s.size = (int)lround(2 * bounded(radius->number.value, 1e6) + 1);
	if (const indigo_item *edge = item_named(property, "EDGE_CLIPPING"))
		s.edge_clipping = edge->number.value;
	for (int j = 2; j <= s.count; j++) {
		char xn[INDIGO_NAME_SIZE], yn[INDIGO_NAME_SIZE];
		snprintf(xn, sizeof(xn), "X_%d", j);
		snprintf(yn, sizeof(yn), "Y_%d", j);
		const indigo_item *xi = item_named(property, xn), *yi = item_named(property, yn);
		if (xi && yi && xi->number.value > 0 && yi->number.value > 0)
			s.extra.append(QPointF(xi->number.value, yi->number.value));
	}
	return s;
}
