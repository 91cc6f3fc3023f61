// The send forms of the write helpers: one row per helper naming its
// property, its items in request order and the form of the change. Callers
// read their widgets on the GUI thread and pass the values; the send runs in
// the agent's ordered queue (device_write_queue.h).
#ifndef ZEL_WRITE_FORMS_H
#define ZEL_WRITE_FORMS_H

#include <string>
#include <vector>

enum write_form_kind { WRITE_NUMBER, WRITE_SWITCH, WRITE_TEXT };

struct write_form {
	const char *helper;   // the helper's name, as the panels call it
	const char *property;
	write_form_kind kind;
	std::vector<const char *> items; // empty: the item comes with the values (combo item, argument)
};

// Every row; later panels add theirs here.
const std::vector<write_form> &write_forms();
// The row of a helper; null when there is none.
const write_form *find_write_form(const char *helper);

// Values of one request, in the row's item order.
struct write_values {
	std::vector<double> numbers;
	std::vector<bool> switches;
	std::vector<std::string> texts;
	std::string item; // the chosen item of a row without fixed items
};

// A request of numbers, and one of a chosen switch item.
write_values numbers(std::vector<double> values);
write_values chosen(const std::string &item, bool on = true);

// Sends one change (null client) for a row; false when the values do not
// fit the row.
bool send_write_form(const write_form &form, const char *agent, const write_values &values);
// Looks the helper up and sends.
bool send_write_helper(const char *helper, const char *agent, const write_values &values);

// The items of a guider selection clear: X, Y, then X_2, Y_2 ... X_n, Y_n,
// with n cut at 25 (true in *cut when it was).
std::vector<std::string> guider_selection_clear_items(int count, bool *cut);
// The local-mode prefix for an object: "%o" in the template replaced, else
// "template_object" unless the object is "unknown"; then "_idx%3I_%M".
std::string local_mode_prefix(const std::string &file_template, const std::string &object);

#endif
