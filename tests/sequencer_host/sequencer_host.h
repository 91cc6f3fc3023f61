// Test host for the sequencer library: a Duktape context offering the Scripting
// Agent's script globals (devices, handlers, property calls, messages, timers,
// time and altitude functions) on a virtual clock, recording every call.
// ES2015 built-ins are deleted before any script runs, so only ES5.1 works.
//
// Use: create a host, add devices (see sequencer_agents.h for simulated agents),
// load_library() with the library text, run_script() with a sequence text, then
// advance() or run_until() the virtual clock and read calls(), changes(),
// messages() and published() properties.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace seqhost {

enum class value_kind { none, boolean, number, text };

// A property item value as the script sees it.
struct value {
	value_kind kind = value_kind::none;
	bool boolean = false;
	double number = 0;
	std::string text;

	static value of(bool v) { value r; r.kind = value_kind::boolean; r.boolean = v; return r; }
	static value of(double v) { value r; r.kind = value_kind::number; r.number = v; return r; }
	static value of(int v) { return of(static_cast<double>(v)); }
	static value of(const char *v) { value r; r.kind = value_kind::text; r.text = v; return r; }
	static value of(const std::string &v) { return of(v.c_str()); }
};

using item_values = std::vector<std::pair<std::string, value>>;

struct item {
	std::string name;
	value v;
	std::string label;
	std::string format;
	double min = 0, max = 0, step = 0;
};

enum class property_type { text, number, switch_, light };

struct property {
	std::string device, name, group, label;
	property_type type = property_type::number;
	std::string state = "Ok";
	std::string perm = "RW";
	std::string rule = "ONE_OF_MANY";
	std::vector<item> items;
	std::string message;	// message sent with the last definition or update

	item *find(const std::string &item_name);
	const item *find(const std::string &item_name) const;
	bool on(const std::string &item_name) const;	// switch item on (false when missing)
	double number(const std::string &item_name) const;	// NaN when missing
	std::string text(const std::string &item_name) const;	// text or light value
};

// One call of a host function by the script: virtual time, name, arguments as JSON.
struct call {
	double time;
	std::string function;
	std::string args;
};

// One change request sent by the script to a device.
struct change {
	double time;
	std::string device, property;
	property_type type;
	item_values items;

	const value *find(const std::string &item_name) const;
};

class host;
using responder = std::function<void(host &, const change &)>;

class host {
public:
	host();
	~host();
	host(const host &) = delete;
	host &operator=(const host &) = delete;

	// Scripts. Each runs as one entry of the script context; queued changes are
	// handed to the responders afterwards, never from inside the script.
	bool load_library(const std::string &text, std::string *error = nullptr);
	bool run_script(const std::string &text, std::string *error = nullptr);
	// Evaluates an expression and returns its value as JSON ("undefined" or
	// "error: ..." otherwise).
	std::string eval(const std::string &expression);

	// Virtual clock, seconds since 1970-01-01 UTC.
	double now() const;
	void set_now(double seconds);	// moves the clock without running events
	void advance(double seconds);	// runs every event due until now + seconds
	// Runs events until done() holds (checked after each event) or max_seconds
	// of virtual time pass; true when done() held.
	bool run_until(const std::function<bool()> &done, double max_seconds);
	// Runs until SEQUENCE_STATE is published in a state other than "Busy".
	bool run_to_end(double max_seconds);
	void schedule(double delay, std::function<void()> event);
	size_t pending_events() const;

	// Devices of the server as the script sees them in indigo_devices, in the
	// order they were first defined.
	void define(const property &p);
	void remove(const std::string &device, const std::string &name);
	void remove_device(const std::string &device);
	property *find(const std::string &device, const std::string &name);
	// Sets items and state of a known property and calls every handler's on_update.
	void update(const std::string &device, const std::string &name, const item_values &items, const std::string &state);

	// Requests of a client to the Scripting Agent (on_change_property).
	void request(const std::string &name, const item_values &items);
	// on_enumerate_properties; empty texts stand for null.
	void enumerate(const std::string &device, const std::string &name);

	// Receives the change requests sent to device (after the script entry that sent them).
	void set_responder(const std::string &device, responder r);

	// Records.
	const std::vector<call> &calls() const;
	std::vector<call> calls_of(const std::string &function) const;
	const std::vector<change> &changes() const;
	std::vector<change> changes_of(const std::string &device, const std::string &property) const;
	std::vector<std::string> messages() const;	// indigo_send_message and update messages, in order
	std::vector<std::string> logs() const;
	// Properties of the Scripting Agent as its clients see them; null when not defined.
	const property *published(const std::string &name) const;
	std::vector<std::string> published_names() const;
	// Script errors that escaped a callback, and misuse of the host interface
	// (updates of undefined properties, unknown items).
	const std::vector<std::string> &errors() const;
	void clear_records();

	// Sky: altitudes in degrees for the current virtual time.
	std::function<double(double now, double latitude, double longitude)> solar_altitude;
	std::function<double(double now, double ra, double dec, double latitude, double longitude)> target_altitude;
	// When set, indigo_set_timer refuses every timer (returns -1).
	bool refuse_timers = false;

	const std::string scripting_agent = "Scripting Agent";

	struct impl;

private:
	std::unique_ptr<impl> d;
};

// Parses "YYYY-MM-DD hh:mm:ss" (or with "T") as UTC; NaN when unreadable.
double utc_to_time(const std::string &text);
// Formats seconds since the epoch as "YYYY-MM-DDThh:mm:ss".
std::string time_to_utc(double time);

}
