/*
 * Works out the range, step and value a spin box should take from a number item. It flags only the
 * parts that differ from the box's present state, so the caller touches just those setters.
 * spin_int is the int conversion for integer boxes, and spin_tooltip builds the text shown after a
 * range or step change.
 */
#include "spin_config.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "indigo_base.h"
#include "number_format.h"

int spin_int(double value) {
	if (isnan(value))
		return 0;
	if (value >= (double)INT_MAX)
		return INT_MAX;
	if (value <= (double)INT_MIN)
		return INT_MIN;
	// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
	return (int)trunc(value);
}

static double finite_or(double value, double fallback) {
	return isfinite(value) ? value : fallback;
}

static bool differs(double a, double b) {
	return fabs(a - b) > 1e-15;
}

spin_config spin_config_for(const spin_state &current, const indigo_item *item, bool integer) {
	spin_config c = {};
	c.target = current;
	if (!item)
		return c;
	double value = finite_or(item->number.value, 0);
	// The range widens to hold the value, and a bound that is not finite falls back to the value:
	// min 0, max 10, value 12 gives max 12.
	double minimum = fmin(finite_or(item->number.min, value), value);
	double maximum = fmax(finite_or(item->number.max, value), value);
	double step = finite_or(item->number.step, 1);
	if (integer) {
		value = spin_int(value);
		minimum = spin_int(minimum);
		maximum = spin_int(maximum);
		// A step that truncates below 1, such as 0.5, becomes 1.
		step = spin_int(step) < 1 ? 1 : spin_int(step);
	} else if (step < 0) {
		step = -step;
	}
	c.set_minimum = differs(current.minimum, minimum);
	c.set_maximum = differs(current.maximum, maximum);
	c.set_step = differs(current.step, step);
	c.set_value = differs(current.value, value);
	// A change of value alone leaves the tooltip as it is.
	c.set_tooltip = c.set_minimum || c.set_maximum || c.set_step;
	c.target = { minimum, maximum, step, value };
	return c;
}

void spin_tooltip(char *out, size_t size, const indigo_item *item) {
	if (!out || !size)
		return;
	out[0] = 0;
	if (!item)
		return;
	const char *format = item->number.format;
	char a[128], b[128], s[128];
	format_number(a, sizeof(a), format, item->number.min);
	format_number(b, sizeof(b), format, item->number.max);
	format_number(s, sizeof(s), format, item->number.step);
	snprintf(out, size, "%s, range: [%s, %s] step: %s", item->label, a, b, s);
}
