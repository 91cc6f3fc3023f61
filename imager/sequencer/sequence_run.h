// Running sequences on the Scripting Agent, without a screen: the texts of
// the sequence tab (times, progress, status), what the sequence-state updater
// does for one SEQUENCE_STATE, the look-ups of the agent's "ZelSequence"
// script in the property cache, and the upload and start of a sequence.
#ifndef ZEL_SEQUENCE_RUN_H
#define ZEL_SEQUENCE_RUN_H

#include <functional>
#include <string>

#include <QString>

// The name under which the imager keeps its sequence on the agent.
extern const char *const zel_sequence_script_name;

// Seconds as "HH:MM:SS", rounded to whole seconds before they are split
// (3660 s gives "01:01:00", 59.6 s "00:01:00"); negative values count as 0.
QString sequence_time_text(double seconds);
// "Total exposure: " with the total, and with the remaining time after it
// ("    (HH:MM:SS remaining)") when remaining is not negative.
QString sequence_total_label(double total_seconds, double remaining_seconds = -1);

// One SEQUENCE_STATE as the updater reads it.
struct sequence_state_input {
	int state = 0;          // INDIGO_IDLE_STATE ... INDIGO_ALERT_STATE
	int step = -1;
	double progress = 0, progress_total = 0;
	double exposure = 0, exposure_total = 0;   // seconds
	int index = -1;         // the editor's item index of step (-1: none)
	bool matching = true;   // the editor holds the running sequence
};

// What the tab and the editor do with it. Texts left empty, and flags left
// false, change nothing.
struct sequence_state_view {
	int lock = 0;                 // 1 lock the editor, -1 unlock it, 0 leave it
	bool idle_bars = false;       // "Exposure: Idle" and "Process: Idle"
	bool set_sequence_bar = false;
	int sequence_value = 0;       // the bar runs from 0 to 100
	QString sequence_format;
	QString status, total_label;
	bool set_run_button = false;
	int run_state = 0;            // widget state of the Run button
	QString run_icon;
	int scroll_to = -1;           // scroll there and mark the later items idle
};

sequence_state_view sequence_state_view_of(const sequence_state_input &in);

// The first AGENT_SCRIPTING_SCRIPT_0 ... _31 of the agent labelled exactly
// "ZelSequence" in the property cache (any thread); false when none.
bool find_zel_sequence_script(const char *agent, std::string *property_name, std::string *text);

// Sends the upload of a sequence (any thread but the GUI thread): the library
// text through AGENT_SCRIPTING_RUN_SCRIPT when the agent has it, the old
// "ZelSequence" deleted, the new one added; then waits (at most 200 polls,
// wait() between them) until the cache shows this very text under that name,
// in the on-load list and in the execute list (a list the agent is defining
// anew lists nothing yet). An old script of the same name never counts. wait
// returning false stops the wait at once (the script counts as not there).
// False, with *error, when nothing could be uploaded or the new script did
// not appear.
bool sequence_upload(const char *agent, const std::string &library, const std::string &script, const std::function<bool(int)> &wait,
	std::string *error);
// Switches on the execute item labelled exactly "ZelSequence"; false when the
// agent lists none. *item gets the item's name.
bool sequence_execute(const char *agent, std::string *item);

#endif
