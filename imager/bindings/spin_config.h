// What a spin box takes over from a number item: range widened to hold the
// value, step, value, and whether the tooltip is rebuilt. Integer spin boxes
// get values truncated and clamped to the int range (NaN reads as 0) and a
// step of at least 1. Doubles differing by at most 1e-15 count as equal.
#ifndef ZEL_SPIN_CONFIG_H
#define ZEL_SPIN_CONFIG_H

#include <stddef.h>

#include "indigo_client.h"

struct spin_state {
	double minimum, maximum, step, value;
};

struct spin_config {
	spin_state target;
	bool set_minimum, set_maximum, set_step, set_value;
	bool set_tooltip;
};

// current: the spin box as it is; integer: a QSpinBox.
spin_config spin_config_for(const spin_state &current, const indigo_item *item, bool integer);
// A server's number as an int, as a spin box, a progress bar or a count may
// hold it: truncated, within the int range, NaN as 0.
int spin_int(double value);
// "label, range: [min, max] step: step" with the item's own numbers.
void spin_tooltip(char *out, size_t size, const indigo_item *item);

#endif
