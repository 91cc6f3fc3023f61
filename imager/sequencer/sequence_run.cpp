/*
 * Turns one SEQUENCE_STATE reading into the changes the sequence tab should make. It also finds
 * the agent's "ZelSequence" script in the property cache, and uploads and starts it through INDIGO
 * property changes. sequence_state_view_of only computes a sequence_state_view and leaves applying
 * it to the caller. sequence_upload sends the library, deletes an old script of that name, adds
 * the new one, then polls the cache until upload_visible sees the new copy listed.
 * sequence_execute switches whichever execute item carries the label, so it belongs after a
 * successful upload.
 */
#include "sequence_run.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "indigo_base.h"
#include "indigo_client.h"
#include "property_cache.h"
#include "spin_config.h"

// Label compared against script properties and list items throughout this file.
const char *const zel_sequence_script_name = "ZelSequence";

static const char *const ON_LOAD = "AGENT_SCRIPTING_ON_LOAD_SCRIPT";
static const char *const EXECUTE = "AGENT_SCRIPTING_EXECUTE_SCRIPT";
// Polls of 100 ms for a new script: a busy server (it runs the library
// first) can take seconds, and starting before the script is there could
// start an old one.
static const int UPLOAD_POLLS = 200;

// Anything outside (0, 1e12), including NaN, becomes 0. 3725.4 s rounds to 3725, giving
// "01:02:05". Hours do not wrap, so 90000 s gives "25:00:00".
QString sequence_time_text(double seconds) {
	long long whole = seconds > 0 && seconds < 1e12 ? llround(seconds) : 0;
	char text[64];
	snprintf(text, sizeof(text), "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
	return QString::fromLatin1(text);
}

QString sequence_total_label(double total_seconds, double remaining_seconds) {
	QString label = "Total exposure: " + sequence_time_text(total_seconds);
	if (remaining_seconds >= 0)
		label += "    (" + sequence_time_text(remaining_seconds) + " remaining)";
	return label;
}

// A zero total gives 0 instead of dividing by zero. The + 0.5 rounds the percentage before
// conversion.
static int percent_of(const sequence_state_input &in) {
	if (in.progress_total == 0)
		return 0;
	return spin_int(in.progress / in.progress_total * 100 + 0.5);
}

// Remaining time is exposure_total minus exposure. The bars are reset to idle only at the very
// start, with no progress on the first item. The editor is locked and scrolled only when it holds
// the running sequence.
static void busy_view(const sequence_state_input &in, sequence_state_view &v) {
	if (in.matching)
		v.lock = 1;
	if (in.progress == 0 && in.index == 0)
		v.idle_bars = true;
	v.total_label = sequence_total_label(in.exposure_total, in.exposure_total - in.exposure);
	v.set_run_button = true;
	v.run_state = INDIGO_BUSY_STATE;
	v.run_icon = ":resource/stop.png";
	if (in.matching)
		v.scroll_to = in.index;
	v.status = "<img src=\":resource/led-orange.png\"> In progress";
	v.set_sequence_bar = true;
	v.sequence_value = percent_of(in);
	v.sequence_format = "Sequence: %v% complete";
}

// step < 0 means nothing has run: Idle with a zero total. Otherwise the run is shown as Complete
// with the total only.
static void ok_view(const sequence_state_input &in, sequence_state_view &v) {
	if (in.matching)
		v.lock = -1;
	v.set_run_button = true;
	v.run_state = INDIGO_OK_STATE;
	v.run_icon = ":resource/record.png";
	v.set_sequence_bar = true;
	if (in.step < 0) {
		v.status = "<img src=\":resource/led-grey.png\"> Idle";
		v.idle_bars = true;
		v.sequence_value = 0;
		v.sequence_format = "Sequence: Idle";
		v.total_label = sequence_total_label(0);
		return;
	}
	v.status = "<img src=\":resource/led-green.png\"> Complete";
	v.sequence_value = percent_of(in);
	v.sequence_format = "Sequence: %v% complete";
	v.total_label = sequence_total_label(in.exposure_total);
}

// BUSY with no editor index, IDLE and any other state all leave the view empty, so the tab is left
// unchanged. ALERT unlocks the editor but keeps the percentage reached.
sequence_state_view sequence_state_view_of(const sequence_state_input &in) {
	sequence_state_view v;
	if (in.state == INDIGO_BUSY_STATE && in.index >= 0) {
		busy_view(in, v);
	} else if (in.state == INDIGO_OK_STATE) {
		ok_view(in, v);
	} else if (in.state == INDIGO_ALERT_STATE) {
		if (in.matching)
			v.lock = -1;
		v.total_label = sequence_total_label(in.exposure_total);
		v.set_run_button = true;
		v.run_state = INDIGO_OK_STATE;
		v.run_icon = ":resource/record.png";
		v.status = "<img src=\":resource/led-red.png\"> Failed";
		v.set_sequence_bar = true;
		v.sequence_value = percent_of(in);
		v.sequence_format = "Sequence: Failed (%v% cpmplete)";
	}
	return v;
}

// The first script property labelled "ZelSequence", with its name.
static property_copy zel_script(const char *agent, std::string *property_name) {
	// Slots are scanned from 0, so the lowest-numbered match wins. A null agent skips the loop and
	// gives null.
	for (int i = 0; agent && i < 32; i++) {
		char name[INDIGO_NAME_SIZE];
		snprintf(name, sizeof(name), "AGENT_SCRIPTING_SCRIPT_%d", i);
		property_copy p = property_cache::copy(agent, name);
		if (!p || strcmp(p->label, zel_sequence_script_name) != 0)
			continue;
		if (property_name)
			*property_name = name;
		return p;
	}
	return nullptr;
}

// Empty string when the property, its SCRIPT item or the item's value is missing.
static std::string script_text(const property_copy &p) {
	indigo_item *item = p ? property_cache::get_item(p.get(), "SCRIPT") : nullptr;
	const char *value = item ? indigo_get_text_item_value(item) : nullptr;
	return value ? value : "";
}

bool find_zel_sequence_script(const char *agent, std::string *property_name, std::string *text) {
	property_copy p = zel_script(agent, property_name);
	if (p && text)
		*text = script_text(p);
	return p != nullptr;
}

// The item labelled "ZelSequence" of a list; null when none.
static indigo_item *labelled_item(const property_copy &list) {
	// A null list skips the loop.
	for (int i = 0; list && i < list->count; i++)
		if (strcmp(list->items[i].label, zel_sequence_script_name) == 0)
			return &list->items[i];
	return nullptr;
}

// Texts compare without the white space at their ends, which a server's
// XML may not keep.
static std::string trimmed(const std::string &text) {
	// All-whitespace text gives an empty string. For example, "  abc\n" becomes "abc".
	size_t first = text.find_first_not_of(" \t\r\n");
	if (first == std::string::npos)
		return std::string();
	return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The new script is in place: a script property newer than the one there
// was, with this text, listed on load and listed for execution under its own
// name (when items are named after them). The agent deletes each list and
// defines it again to list a new script: a list missing meanwhile does not
// list it yet.
static bool upload_visible(const char *agent, const std::string &script, const property_copy &before) {
	// A copy equal to before means the cache still holds the script from before the upload. For an
	// execute item named after its script property, the name must match the new property; any
	// other item name is accepted on its label alone.
	std::string name;
	property_copy p = zel_script(agent, &name);
	if (!p || p == before || trimmed(script_text(p)) != trimmed(script))
		return false;
	if (!labelled_item(property_cache::copy(agent, ON_LOAD)))
		return false;
	property_copy execute = property_cache::copy(agent, EXECUTE);
	indigo_item *item = labelled_item(execute);
	return item && (strncmp(item->name, "AGENT_SCRIPTING_SCRIPT_", 23) != 0 || name == item->name);
}

// The on-load item NAME is switched off before the library text is sent, and this happens only
// when the agent has AGENT_SCRIPTING_RUN_SCRIPT.
bool sequence_upload(const char *agent, const std::string &library, const std::string &script, const std::function<bool(int)> &wait,
		std::string *error) {
	if (property_cache::copy(agent, "AGENT_SCRIPTING_RUN_SCRIPT")) {
		indigo_change_switch_property_1(nullptr, agent, ON_LOAD, "NAME", false);
		indigo_change_text_property_1_raw(nullptr, agent, "AGENT_SCRIPTING_RUN_SCRIPT", "SCRIPT", library.c_str());
	}
	property_copy on_load = property_cache::copy(agent, ON_LOAD);
	if (!on_load) {
		if (error)
			*error = "the agent keeps no scripts";
		return false;
	}
	// Taken before the delete and add, so a cached copy of the old script never counts as the new
	// one.
	property_copy before = zel_script(agent, nullptr);
	// The old script is deleted by name only when the on-load list shows one.
	if (labelled_item(on_load)) {
		const char *item = "NAME";
		const char *value = zel_sequence_script_name;
		indigo_change_text_property(nullptr, agent, "AGENT_SCRIPTING_DELETE_SCRIPT", 1, &item, &value);
	}
	const char *items[] = { "NAME", "SCRIPT" };
	const char *values[] = { zel_sequence_script_name, script.c_str() };
	// Taken before the request, so an ALERT left by an earlier add is not read as a refusal of
	// this one.
	property_copy add_before = property_cache::copy(agent, "AGENT_SCRIPTING_ADD_SCRIPT");
	indigo_change_text_property(nullptr, agent, "AGENT_SCRIPTING_ADD_SCRIPT", 2, items, values);
	// Each poll ends in one of three ways: success, refusal (a new ADD_SCRIPT copy in ALERT), or
	// wait(attempt). A false from wait ends the upload at once.
	for (int attempt = 0; attempt < UPLOAD_POLLS; attempt++) {
		if (upload_visible(agent, script, before))
			return true;
		property_copy add = property_cache::copy(agent, "AGENT_SCRIPTING_ADD_SCRIPT");
		if (add && add != add_before && add->state == INDIGO_ALERT_STATE) {
			if (error)
				*error = "the agent refused the new script";
			return false;
		}
		indigo_debug("Waiting for %s to appear #%d", zel_sequence_script_name, attempt);
		if (!wait(attempt)) {
			if (error)
				*error = "the wait was given up";
			return false;
		}
	}
	// One last check after the final wait before reporting failure.
	if (upload_visible(agent, script, before))
		return true;
	if (error)
		*error = "the new script did not appear on the agent";
	return false;
}

// Takes the first execute item labelled "ZelSequence" without checking that it is the newly
// uploaded one.
bool sequence_execute(const char *agent, std::string *item_name) {
	property_copy execute = property_cache::copy(agent, EXECUTE);
	indigo_item *item = labelled_item(execute);
	if (!item) {
		indigo_debug("Sequence not found");
		return false;
	}
	if (item_name)
		*item_name = item->name;
	indigo_change_switch_property_1(nullptr, agent, EXECUTE, item->name, true);
	indigo_debug("Sequence started %s", item->name);
	return true;
}
