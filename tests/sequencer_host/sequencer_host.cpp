// Test host for the sequencer library: Duktape context, host functions, virtual
// clock and records.
#include "sequencer_host.h"

#include <duktape.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "indigo_base.h"

namespace seqhost {

// ---------------------------------------------------------------- small types

item *property::find(const std::string &item_name) {
	// Linear search by name, in which the first item with that name wins.
	for (auto &i : items)
		if (i.name == item_name)
			return &i;
	return nullptr;
}

const item *property::find(const std::string &item_name) const {
	// Reuses the non-const search; the result is only handed out as const.
	return const_cast<property *>(this)->find(item_name);
}

bool property::on(const std::string &item_name) const {
	const item *i = find(item_name);
	// False when the item is missing or not boolean.
	return i && i->v.kind == value_kind::boolean && i->v.boolean;
}

double property::number(const std::string &item_name) const {
	const item *i = find(item_name);
	// NaN when the item is missing or not a number, so a missing item never reads as 0.
	return i && i->v.kind == value_kind::number ? i->v.number : NAN;
}

std::string property::text(const std::string &item_name) const {
	const item *i = find(item_name);
	// "" when the item is missing or not text.
	return i && i->v.kind == value_kind::text ? i->v.text : std::string();
}

const value *change::find(const std::string &item_name) const {
	// Returns the first item with the name, or nullptr.
	for (auto &i : items)
		if (i.first == item_name)
			return &i.second;
	return nullptr;
}

double utc_to_time(const std::string &text) {
	int year, month, day, hour, minute, second;
	char separator;
	// Accepts "YYYY-MM-DDThh:mm:ss" or a space in place of T. Fewer than seven fields or another
	// separator gives NaN. Trailing text, such as fractional seconds or a zone suffix, is ignored.
	if (sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &year, &month, &day, &separator, &hour, &minute, &second) != 7 ||
			(separator != ' ' && separator != 'T'))
		return NAN;
	struct tm t = {};
	t.tm_year = year - 1900;
	t.tm_mon = month - 1;
	t.tm_mday = day;
	t.tm_hour = hour;
	t.tm_min = minute;
	t.tm_sec = second;
	// timegm reads the fields as UTC, so the test machine's time zone has no effect. Out-of-range
	// fields are normalised, not rejected.
	return static_cast<double>(timegm(&t));
}

std::string time_to_utc(double time) {
	// Fractions are floored, so 10.9 seconds past a minute prints as :10.
	time_t seconds = static_cast<time_t>(std::floor(time));
	struct tm t;
	gmtime_r(&seconds, &t);
	char text[32];
	// The text carries no zone suffix, though the time is UTC.
	strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &t);
	return text;
}

// ---------------------------------------------------------------- state

struct event {
	// The work to run when the event comes due.
	std::function<void()> run;
	int timer = -1;	// handle of a script timer, or -1
};

using event_key = std::pair<double, unsigned long long>;

// All host state lives here, so reset can discard it in one step. The Duktape heap keeps a pointer
// to it for the host functions.
struct host::impl {
	host &self;
	duk_context *ctx = nullptr;
	double now = 1767225600;	// 2026-01-01T00:00:00Z
	// Tie-breaker in event keys, so events due at the same time run in the order they were
	// scheduled.
	unsigned long long sequence = 0;
	// Ordered by (time, sequence), so begin() is always the next event to run.
	std::map<event_key, event> events;
	// Maps a timer handle to its event key so it can be cancelled. The entry goes when the timer
	// fires or is cancelled.
	std::map<int, event_key> timers;	// pending script timers
	int next_timer = 0;
	// Handle of the timer whose callback is running, so cancelling it from inside can be refused.
	int firing_timer = -1;
	// While above zero, host::update and host::request defer themselves with a zero-delay event
	// instead of entering the script again.
	int depth = 0;	// script entries under way

	// Properties per device, in definition order; host::define and the remove calls keep
	// indigo_devices in step.
	std::vector<std::pair<std::string, std::vector<property>>> devices;
	// The scripting agent's own properties, found by name only.
	std::vector<property> published;
	std::map<std::string, responder> responders;

	std::vector<call> calls;
	std::vector<change> changes;
	std::vector<std::string> messages, logs, errors;

	explicit impl(host &h) : self(h) {}

	property *device_property(const std::string &device, const std::string &name);
	property *published_property(const std::string &name);
	void schedule(double delay, event e);
	void run_event();
	bool next_due(double limit);
	void mirror(const property &p);
	void dispatch(const char *method, const std::function<void()> &push_argument);
	bool run(const std::string &text, const char *what, std::string *error);
};

// The impl pointer is the heap's udata from duk_create_heap and is read back through its memory
// functions, so each host function finds its host from the context alone.
static host::impl *impl_of(duk_context *ctx) {
	duk_memory_functions functions;
	duk_get_memory_functions(ctx, &functions);
	return static_cast<host::impl *>(functions.udata);
}

static void fatal_handler(void *, const char *message) {
	// Duktape cannot go on after a fatal error, so the process aborts.
	fprintf(stderr, "duktape fatal error: %s\n", message ? message : "");
	abort();
}

property *host::impl::device_property(const std::string &device, const std::string &name) {
	for (auto &d : devices)
		if (d.first == device)
			for (auto &p : d.second)
				if (p.name == name)
					return &p;
	return nullptr;
}

property *host::impl::published_property(const std::string &name) {
	for (auto &p : published)
		if (p.name == name)
			return &p;
	return nullptr;
}

void host::impl::schedule(double delay, event e) {
	// Negative and NaN delays become 0 (NaN fails delay > 0), so nothing is scheduled before now.
	if (!(delay > 0))
		delay = 0;
	event_key key(now + delay, sequence++);
	// Script timers are indexed by handle so cancel_timer can find their event.
	if (e.timer >= 0)
		timers[e.timer] = key;
	events.emplace(key, std::move(e));
}

// Runs the earliest event; the clock moves to its time.
void host::impl::run_event() {
	// The queue must not be empty; callers check it with next_due first.
	auto first = events.begin();
	// The event is moved out and erased before it runs, so its callback can schedule or cancel
	// without touching its own map entry.
	event e = std::move(first->second);
	// max keeps the clock from going back when set_now has moved it past events that were already
	// due.
	now = std::max(now, first->first.first);
	events.erase(first);
	if (e.timer >= 0)
		timers.erase(e.timer);
	e.run();
}

bool host::impl::next_due(double limit) {
	// Inclusive: an event at exactly the limit is due.
	return !events.empty() && events.begin()->first.first <= limit;
}

// ---------------------------------------------------------------- script values

static value read_value(duk_context *ctx, duk_idx_t index) {
	// Booleans and numbers keep their kind, and null or undefined gives the default value.
	// Anything else, objects included, becomes its string form.
	if (duk_is_boolean(ctx, index))
		return value::of(static_cast<bool>(duk_get_boolean(ctx, index)));
	if (duk_is_number(ctx, index))
		return value::of(static_cast<double>(duk_get_number(ctx, index)));
	if (duk_is_null_or_undefined(ctx, index))
		return value();
	return value::of(duk_safe_to_string(ctx, index));
}

static void push_value(duk_context *ctx, const value &v) {
	switch (v.kind) {
	case value_kind::boolean: duk_push_boolean(ctx, v.boolean); break;
	case value_kind::number: duk_push_number(ctx, v.number); break;
	case value_kind::text: duk_push_lstring(ctx, v.text.data(), v.text.size()); break;
	default: duk_push_null(ctx); break;
	}
}

static std::string safe_string(duk_context *ctx, duk_idx_t index) {
	// Null and undefined give "" rather than the text "null" or "undefined".
	if (duk_is_null_or_undefined(ctx, index))
		return std::string();
	return duk_safe_to_string(ctx, index);
}

// Items of a script object: name to value, in enumeration order.
static item_values read_items(duk_context *ctx, duk_idx_t index) {
	item_values result;
	// A non-object gives an empty list.
	if (!duk_is_object(ctx, index))
		return result;
	// DUK_ENUM_SORT_ARRAY_INDICES puts array-index keys in ascending numeric order.
	duk_enum(ctx, index, DUK_ENUM_OWN_PROPERTIES_ONLY | DUK_ENUM_SORT_ARRAY_INDICES);
	// With values requested, duk_next pushes the key and then the value, and both are popped each
	// round.
	while (duk_next(ctx, -1, 1)) {
		result.emplace_back(duk_safe_to_string(ctx, -2), read_value(ctx, -1));
		duk_pop_2(ctx);
	}
	// Pops the enumerator.
	duk_pop(ctx);
	return result;
}

static double number_member(duk_context *ctx, duk_idx_t index, const char *name) {
	duk_get_prop_string(ctx, index, name);
	// A missing or non-number member reads as 0.
	double result = duk_is_number(ctx, -1) ? duk_get_number(ctx, -1) : 0;
	duk_pop(ctx);
	return result;
}

static std::string string_member(duk_context *ctx, duk_idx_t index, const char *name) {
	duk_get_prop_string(ctx, index, name);
	std::string result = safe_string(ctx, -1);
	duk_pop(ctx);
	return result;
}

// Items with their definitions (label, format, range) from items and item_defs objects.
static std::vector<item> read_definition(duk_context *ctx, duk_idx_t items, duk_idx_t defs) {
	std::vector<item> result;
	// The label defaults to the name only when there is no definition object. A definition without
	// label gives "", and missing numeric fields give 0.
	for (auto &v : read_items(ctx, items)) {
		item i;
		i.name = v.first;
		i.v = v.second;
		i.label = i.name;
		if (duk_is_object(ctx, defs)) {
			duk_get_prop_string(ctx, defs, i.name.c_str());
			if (duk_is_object(ctx, -1)) {
				// An absolute index is needed because string_member pushes above the definition.
				duk_idx_t def = duk_get_top_index(ctx);
				i.label = string_member(ctx, def, "label");
				i.format = string_member(ctx, def, "format");
				i.min = number_member(ctx, def, "min");
				i.max = number_member(ctx, def, "max");
				i.step = number_member(ctx, def, "step");
			}
			// Pops the definition lookup, whether or not it was an object.
			duk_pop(ctx);
		}
		result.push_back(i);
	}
	return result;
}

// A property object as the library reads it.
static void push_property(duk_context *ctx, const property &p) {
	// Pushes device, name, label, group and state, then items (name to value) and item_defs (name
	// to label, plus format, min, max and step for number properties). Type, perm, rule and
	// message are left out.
	duk_idx_t object = duk_push_object(ctx);
	duk_push_string(ctx, p.device.c_str());
	duk_put_prop_string(ctx, object, "device");
	duk_push_string(ctx, p.name.c_str());
	duk_put_prop_string(ctx, object, "name");
	duk_push_string(ctx, p.label.c_str());
	duk_put_prop_string(ctx, object, "label");
	duk_push_string(ctx, p.group.c_str());
	duk_put_prop_string(ctx, object, "group");
	duk_push_string(ctx, p.state.c_str());
	duk_put_prop_string(ctx, object, "state");
	duk_idx_t items = duk_push_object(ctx);
	for (auto &i : p.items) {
		push_value(ctx, i.v);
		duk_put_prop_string(ctx, items, i.name.c_str());
	}
	duk_put_prop_string(ctx, object, "items");
	duk_idx_t defs = duk_push_object(ctx);
	for (auto &i : p.items) {
		duk_idx_t def = duk_push_object(ctx);
		duk_push_string(ctx, i.label.c_str());
		duk_put_prop_string(ctx, def, "label");
		if (p.type == property_type::number) {
			duk_push_string(ctx, i.format.c_str());
			duk_put_prop_string(ctx, def, "format");
			duk_push_number(ctx, i.min);
			duk_put_prop_string(ctx, def, "min");
			duk_push_number(ctx, i.max);
			duk_put_prop_string(ctx, def, "max");
			duk_push_number(ctx, i.step);
			duk_put_prop_string(ctx, def, "step");
		}
		duk_put_prop_string(ctx, defs, i.name.c_str());
	}
	duk_put_prop_string(ctx, object, "item_defs");
}

// Writes the property into indigo_devices.
void host::impl::mirror(const property &p) {
	// Replaces indigo_devices[p.device][p.name], creating the device object the first time it is
	// needed.
	duk_get_global_string(ctx, "indigo_devices");
	// A missing device pushes undefined and returns false. That value is popped, and a new object
	// is stored, with a copy left on top for the put below.
	if (!duk_get_prop_string(ctx, -1, p.device.c_str())) {
		duk_pop(ctx);
		duk_push_object(ctx);
		duk_dup_top(ctx);
		duk_put_prop_string(ctx, -3, p.device.c_str());
	}
	push_property(ctx, p);
	duk_put_prop_string(ctx, -2, p.name.c_str());
	// Pops the device object and indigo_devices.
	duk_pop_2(ctx);
}

// Calls method on a copy of the handler list, with one argument.
void host::impl::dispatch(const char *method, const std::function<void()> &push_argument) {
	// The dispatch counts as a script entry, so host updates raised by the handlers are deferred.
	depth++;
	duk_get_global_string(ctx, "indigo_event_handlers");
	if (!duk_is_object(ctx, -1)) {
		duk_pop(ctx);
		depth--;
		return;
	}
	// Handlers are copied first, so any added or removed during the dispatch do not change this
	// round.
	duk_idx_t list = duk_push_array(ctx);
	duk_uarridx_t count = 0;
	duk_enum(ctx, -2, DUK_ENUM_OWN_PROPERTIES_ONLY);
	while (duk_next(ctx, -1, 1)) {
		// duk_put_prop_index pops the value; the key is popped next.
		duk_put_prop_index(ctx, list, count++);
		duk_pop(ctx);
	}
	duk_pop(ctx);
	for (duk_uarridx_t n = 0; n < count; n++) {
		duk_get_prop_index(ctx, list, n);
		if (duk_is_object(ctx, -1)) {
			duk_get_prop_string(ctx, -1, method);
			if (duk_is_callable(ctx, -1)) {
				// The handler is pushed as this, and push_argument adds the single argument.
				duk_dup(ctx, -2);
				push_argument();
				// A handler that throws is recorded in errors, and the rest still run.
				if (duk_pcall_method(ctx, 1) != DUK_EXEC_SUCCESS)
					errors.push_back(std::string(method) + ": " + duk_safe_to_string(ctx, -1));
			}
			// Pops the call result, or the member that could not be called.
			duk_pop(ctx);
		}
		duk_pop(ctx);
	}
	// Pops the copied list and indigo_event_handlers.
	duk_pop_2(ctx);
	depth--;
}

bool host::impl::run(const std::string &text, const char *what, std::string *error) {
	depth++;
	duk_push_string(ctx, what);
	// Compiles with the name as file name, then calls. If either step fails, its error takes the
	// place of the result on the stack.
	bool ok = duk_pcompile_lstring_filename(ctx, 0, text.data(), text.size()) == 0 && duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
	if (!ok) {
		// The message always goes to errors, and to error only when the caller passes one.
		std::string message = duk_safe_to_string(ctx, -1);
		if (error)
			*error = message;
		errors.push_back(std::string(what) + ": " + message);
	}
	// Pops the result or the error.
	duk_pop(ctx);
	depth--;
	return ok;
}

// ---------------------------------------------------------------- host functions

static void record_call(duk_context *ctx, const char *function) {
	host::impl *d = impl_of(ctx);
	// The arguments of the varargs call sit at indices 0 to top-1.
	duk_idx_t top = duk_get_top(ctx);
	duk_idx_t list = duk_push_array(ctx);
	for (duk_idx_t i = 0; i < top; i++) {
		// Functions are recorded as the string "function", because JSON encoding would turn them
		// into null.
		if (duk_is_function(ctx, i))
			duk_push_string(ctx, "function");
		else
			duk_dup(ctx, i);
		duk_put_prop_index(ctx, list, static_cast<duk_uarridx_t>(i));
	}
	// Encodes the list in place, and the pop then drops the encoded string.
	std::string args = duk_json_encode(ctx, list);
	duk_pop(ctx);
	// Stamped with the virtual clock time.
	d->calls.push_back(call{ d->now, function, args });
}

static duk_ret_t host_send_message(duk_context *ctx) {
	record_call(ctx, "indigo_send_message");
	// Only argument 0 is kept here; record_call has already recorded them all.
	impl_of(ctx)->messages.push_back(safe_string(ctx, 0));
	return 0;
}

static duk_ret_t host_log(duk_context *ctx) {
	record_call(ctx, "indigo_log");
	impl_of(ctx)->logs.push_back(safe_string(ctx, 0));
	return 0;
}

static void define_property(duk_context *ctx, property_type type, bool redefine) {
	host::impl *d = impl_of(ctx);
	property p;
	// Arguments in order: device, name, group, label, items, item_defs, state, perm and rule.
	p.device = safe_string(ctx, 0);
	p.name = safe_string(ctx, 1);
	p.group = safe_string(ctx, 2);
	p.label = safe_string(ctx, 3);
	p.type = type;
	p.items = read_definition(ctx, 4, 5);
	p.state = safe_string(ctx, 6);
	// Light properties are always "RO", and a rule is kept only for switch properties.
	p.perm = type == property_type::light ? "RO" : safe_string(ctx, 7);
	p.rule = type == property_type::switch_ ? safe_string(ctx, 8) : std::string();
	// Only the scripting agent may define. Other devices are recorded as errors, but the property
	// is still stored by name.
	if (p.device != d->self.scripting_agent)
		d->errors.push_back("definition of " + p.name + " on " + p.device);
	// Lookup is by name only, since every published property belongs to the scripting agent.
	property *old = d->published_property(p.name);
	if (old) {
		// A type change is an error unless it comes through redefine. Either way the new
		// definition replaces the old.
		if (!redefine && old->type != type)
			d->errors.push_back("definition of " + p.name + " changes its type");
		*old = p;
	} else {
		d->published.push_back(p);
	}
}

// The name a script calls: indigo_<verb>_<type>_property.
static std::string property_call(const char *verb, property_type type) {
	// Indexed by property_type's underlying value, so this order must match the enumerators.
	static const char *const words[] = { "text", "number", "switch", "light" };
	return std::string("indigo_") + verb + "_" + words[static_cast<int>(type)] + "_property";
}

template <property_type type, bool redefine> static duk_ret_t host_define(duk_context *ctx) {
	// Example: host_define<number, false> records the call as "indigo_define_number_property".
	record_call(ctx, property_call(redefine ? "redefine" : "define", type).c_str());
	define_property(ctx, type, redefine);
	return 0;
}

static void update_property(duk_context *ctx, property_type type) {
	host::impl *d = impl_of(ctx);
	std::string device = safe_string(ctx, 0), name = safe_string(ctx, 1);
	// Only the scripting agent's published properties can be updated. Any other device is an
	// error, and nothing changes.
	property *p = device == d->self.scripting_agent ? d->published_property(name) : nullptr;
	if (!p) {
		d->errors.push_back("update of undefined property " + name + " on " + device);
		return;
	}
	// A wrong type is recorded, but the items are still applied.
	if (p->type != type)
		d->errors.push_back("update of " + name + " with the wrong type");
	// Unknown items are recorded and skipped while the rest are set. No ONE_OF_MANY clearing
	// happens here: the script's values are taken as given.
	for (auto &v : read_items(ctx, 2)) {
		item *i = p->find(v.first);
		if (!i)
			d->errors.push_back("update of unknown item " + name + "." + v.first);
		else
			i->v = v.second;
	}
	p->state = safe_string(ctx, 3);
	// The message is kept only when argument 4 is a string, and a non-empty one is also added to
	// messages.
	p->message = duk_is_string(ctx, 4) ? duk_get_string(ctx, 4) : "";
	if (!p->message.empty())
		d->messages.push_back(p->message);
}

template <property_type type> static duk_ret_t host_update(duk_context *ctx) {
	record_call(ctx, property_call("update", type).c_str());
	update_property(ctx, type);
	return 0;
}

static duk_ret_t host_delete_property(duk_context *ctx) {
	record_call(ctx, "indigo_delete_property");
	host::impl *d = impl_of(ctx);
	// Deletes the first published property named by argument 1. The device argument is not
	// checked, and an unknown name does nothing.
	std::string name = safe_string(ctx, 1);
	for (auto i = d->published.begin(); i != d->published.end(); ++i)
		if (i->name == name) {
			d->published.erase(i);
			break;
		}
	return 0;
}

static duk_ret_t host_enumerate(duk_context *ctx) {
	record_call(ctx, "indigo_enumerate_properties");
	// Dispatched inside this call, with device and name null, meaning all properties.
	impl_of(ctx)->dispatch("on_enumerate_properties", [ctx]() {
		duk_push_object(ctx);
		duk_push_null(ctx);
		duk_put_prop_string(ctx, -2, "device");
		duk_push_null(ctx);
		duk_put_prop_string(ctx, -2, "name");
	});
	return 0;
}

// A change request: recorded now, handed to the device's responder after this entry.
static void send_change(duk_context *ctx, property_type type) {
	host::impl *d = impl_of(ctx);
	// Arguments: device, property name and the items object; the change is stamped with the
	// current clock time.
	change c{ d->now, safe_string(ctx, 0), safe_string(ctx, 1), type, read_items(ctx, 2) };
	d->changes.push_back(c);
	host::impl *self = d;
	// The responder runs from a zero-delay event, never inside the script call. It is looked up
	// only when the event fires, so a device removed before then never gets the request.
	d->schedule(0, event{ [self, c]() {
		auto r = self->responders.find(c.device);
		if (r != self->responders.end())
			r->second(self->self, c);
	} });
}

template <property_type type> static duk_ret_t host_change(duk_context *ctx) {
	record_call(ctx, property_call("change", type).c_str());
	send_change(ctx, type);
	return 0;
}

static duk_ret_t host_set_timer(duk_context *ctx) {
	record_call(ctx, "indigo_set_timer");
	host::impl *d = impl_of(ctx);
	// If timers are refused or argument 0 cannot be called, the handle is -1 and nothing is
	// scheduled.
	if (d->self.refuse_timers || !duk_is_callable(ctx, 0)) {
		duk_push_int(ctx, -1);
		return 1;
	}
	// Handles count up from 0 and are not reused within one heap.
	int handle = d->next_timer++;
	// The stash keeps the callback reachable by the garbage collector while only C++ holds its
	// handle.
	duk_push_global_stash(ctx);
	duk_get_prop_string(ctx, -1, "timers");
	duk_dup(ctx, 0);
	duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(handle));
	duk_pop_2(ctx);
	// A missing or non-number delay means 0.
	double delay = duk_is_number(ctx, 1) ? duk_get_number(ctx, 1) : 0;
	host::impl *self = d;
	d->schedule(delay, event{ [self, handle]() {
		duk_context *c = self->ctx;
		duk_push_global_stash(c);
		duk_get_prop_string(c, -1, "timers");
		duk_get_prop_index(c, -1, static_cast<duk_uarridx_t>(handle));
		// The stash entry is deleted before the call, so each timer fires at most once. The
		// function stays on the stack for the call.
		duk_del_prop_index(c, -2, static_cast<duk_uarridx_t>(handle));
		// Marking the timer as firing makes cancelling it from inside an error, and raising depth
		// defers any host updates it causes.
		self->firing_timer = handle;
		self->depth++;
		if (duk_pcall(c, 0) != DUK_EXEC_SUCCESS)
			self->errors.push_back(std::string("timer: ") + duk_safe_to_string(c, -1));
		self->depth--;
		self->firing_timer = -1;
		// Pops the stash, the timers object and the call result.
		duk_pop_3(c);
	}, handle });
	duk_push_int(ctx, handle);
	return 1;
}

static duk_ret_t host_cancel_timer(duk_context *ctx) {
	record_call(ctx, "indigo_cancel_timer");
	host::impl *d = impl_of(ctx);
	int handle = duk_get_int(ctx, 0);
	// Cancelling the timer that is firing throws a script error.
	if (handle == d->firing_timer)
		return duk_error(ctx, DUK_ERR_ERROR, "timer %d is firing", handle);
	auto t = d->timers.find(handle);
	// Unknown, fired or already cancelled handles give false.
	if (t == d->timers.end()) {
		duk_push_false(ctx);
		return 1;
	}
	// Removes the event, its handle index and then the stashed function.
	d->events.erase(t->second);
	d->timers.erase(t);
	duk_push_global_stash(ctx);
	duk_get_prop_string(ctx, -1, "timers");
	duk_del_prop_index(ctx, -1, static_cast<duk_uarridx_t>(handle));
	duk_pop_2(ctx);
	duk_push_true(ctx);
	return 1;
}

static duk_ret_t host_utc_to_delay(duk_context *ctx) {
	record_call(ctx, "indigo_utc_to_delay");
	// Not clamped: a time in the past gives a negative delay, and unparsable text gives NaN.
	duk_push_number(ctx, utc_to_time(safe_string(ctx, 0)) - impl_of(ctx)->now);
	return 1;
}

static duk_ret_t host_time_to_delay(duk_context *ctx) {
	record_call(ctx, "indigo_time_to_delay");
	double delay = duk_to_number(ctx, 0) - impl_of(ctx)->now;
	// Clamped, so a time already passed gives 0.
	duk_push_number(ctx, delay > 0 ? delay : 0);
	return 1;
}

static duk_ret_t host_utc_to_time(duk_context *ctx) {
	record_call(ctx, "indigo_utc_to_time");
	duk_push_number(ctx, utc_to_time(safe_string(ctx, 0)));
	return 1;
}

static duk_ret_t host_delay_to_utc(duk_context *ctx) {
	record_call(ctx, "indigo_delay_to_utc");
	// The argument is a delay from now; with now at 1000, a delay of 60 prints the time 1060.
	duk_push_string(ctx, time_to_utc(impl_of(ctx)->now + duk_to_number(ctx, 0)).c_str());
	return 1;
}

static duk_ret_t host_stod(duk_context *ctx) {
	record_call(ctx, "indigo_stod");
	duk_push_number(ctx, indigo_stod(safe_string(ctx, 0).c_str()));
	return 1;
}

static duk_ret_t host_solar_altitude(duk_context *ctx) {
	record_call(ctx, "indigo_solar_altitude");
	host::impl *d = impl_of(ctx);
	double latitude = duk_to_number(ctx, 0), longitude = duk_to_number(ctx, 1);
	// Without a test callback, the sun stands at -30 degrees.
	duk_push_number(ctx, d->self.solar_altitude ? d->self.solar_altitude(d->now, latitude, longitude) : -30);
	return 1;
}

static duk_ret_t host_target_altitude(duk_context *ctx) {
	record_call(ctx, "indigo_target_altitude");
	host::impl *d = impl_of(ctx);
	double ra = duk_to_number(ctx, 0), dec = duk_to_number(ctx, 1);
	double latitude = duk_to_number(ctx, 2), longitude = duk_to_number(ctx, 3);
	// Without a test callback, every target stands at 45 degrees.
	duk_push_number(ctx, d->self.target_altitude ? d->self.target_altitude(d->now, ra, dec, latitude, longitude) : 45);
	return 1;
}

// ES2015 and later built-ins, and Duktape's own extras, removed before any script runs.
static const char *remove_builtins = R"js(
(function (global) {
	var globals = ["Symbol", "Proxy", "Reflect", "Promise", "Map", "Set", "WeakMap", "WeakSet", "ArrayBuffer",
		"DataView", "Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array", "Uint16Array", "Int32Array",
		"Uint32Array", "Float32Array", "Float64Array", "TextEncoder", "TextDecoder", "performance", "globalThis",
		"Duktape", "CBOR", "print", "alert"];
	var members = {
		Object: ["assign", "is", "setPrototypeOf", "getOwnPropertySymbols", "entries", "values", "fromEntries"],
		"Object.prototype": ["__defineGetter__", "__defineSetter__", "__lookupGetter__", "__lookupSetter__"],
		Array: ["from", "of"],
		"Array.prototype": ["find", "findIndex", "fill", "copyWithin", "entries", "keys", "values", "includes", "flat", "flatMap"],
		String: ["fromCodePoint", "raw"],
		"String.prototype": ["startsWith", "endsWith", "includes", "repeat", "codePointAt", "normalize", "padStart",
			"padEnd", "trimStart", "trimEnd", "trimLeft", "trimRight"],
		Number: ["isFinite", "isInteger", "isNaN", "isSafeInteger", "EPSILON", "MAX_SAFE_INTEGER", "MIN_SAFE_INTEGER",
			"parseFloat", "parseInt"],
		Math: ["trunc", "sign", "cbrt", "log2", "log10", "log1p", "expm1", "hypot", "clz32", "imul", "fround", "sinh",
			"cosh", "tanh", "asinh", "acosh", "atanh"]
	};
	var owners = { Object: Object, "Object.prototype": Object.prototype, Array: Array, "Array.prototype": Array.prototype,
		String: String, "String.prototype": String.prototype, Number: Number, Math: Math };
	for (var owner in members)
		for (var i = 0; i < members[owner].length; i++)
			delete owners[owner][members[owner][i]];
	for (var j = 0; j < globals.length; j++)
		delete global[globals[j]];
})(this);
)js";

struct host_function {
	const char *name;
	duk_c_function function;
};

// Each function is registered as varargs, so any argument a script leaves out reads as undefined.
static const host_function host_functions[] = {
	{ "indigo_send_message", host_send_message },
	{ "indigo_log", host_log },
	{ "indigo_define_text_property", host_define<property_type::text, false> },
	{ "indigo_define_number_property", host_define<property_type::number, false> },
	{ "indigo_define_switch_property", host_define<property_type::switch_, false> },
	{ "indigo_define_light_property", host_define<property_type::light, false> },
	{ "indigo_redefine_light_property", host_define<property_type::light, true> },
	{ "indigo_update_text_property", host_update<property_type::text> },
	{ "indigo_update_number_property", host_update<property_type::number> },
	{ "indigo_update_switch_property", host_update<property_type::switch_> },
	{ "indigo_update_light_property", host_update<property_type::light> },
	{ "indigo_delete_property", host_delete_property },
	{ "indigo_enumerate_properties", host_enumerate },
	{ "indigo_change_switch_property", host_change<property_type::switch_> },
	{ "indigo_change_number_property", host_change<property_type::number> },
	{ "indigo_change_text_property", host_change<property_type::text> },
	{ "indigo_set_timer", host_set_timer },
	{ "indigo_cancel_timer", host_cancel_timer },
	{ "indigo_utc_to_delay", host_utc_to_delay },
	{ "indigo_time_to_delay", host_time_to_delay },
	{ "indigo_utc_to_time", host_utc_to_time },
	{ "indigo_delay_to_utc", host_delay_to_utc },
	{ "indigo_stod", host_stod },
	{ "indigo_solar_altitude", host_solar_altitude },
	{ "indigo_target_altitude", host_target_altitude },
};

// ---------------------------------------------------------------- host

host::host() {
	// All setup is shared with reset, which also builds the first heap.
	reset();
}

void host::reset() {
	// The old heap is destroyed, then its impl, which drops every event, record, error, device,
	// responder and timer. The clock returns to its start value.
	if (d)
		duk_destroy_heap(d->ctx);
	d.reset(new impl(*this));
	// d.get() becomes the heap udata read by impl_of; fatal errors go to fatal_handler.
	d->ctx = duk_create_heap(nullptr, nullptr, nullptr, d.get(), fatal_handler);
	if (!d->ctx)
		fatal_handler(nullptr, "cannot create the heap");
	duk_context *ctx = d->ctx;
	// The stash timers object must exist before any script can call indigo_set_timer.
	duk_push_global_stash(ctx);
	duk_push_object(ctx);
	duk_put_prop_string(ctx, -2, "timers");
	duk_pop(ctx);
	// Built-ins are removed before the host functions and global tables are added. A failure is
	// recorded, and setup goes on.
	if (duk_peval_string(ctx, remove_builtins) != 0)
		d->errors.push_back(std::string("removing built-ins: ") + duk_safe_to_string(ctx, -1));
	// Pops the eval result or its error.
	duk_pop(ctx);
	for (auto &f : host_functions) {
		duk_push_c_function(ctx, f.function, DUK_VARARGS);
		duk_put_global_string(ctx, f.name);
	}
	// Empty globals, filled by mirror and by the library's handlers.
	duk_push_object(ctx);
	duk_put_global_string(ctx, "indigo_devices");
	duk_push_object(ctx);
	duk_put_global_string(ctx, "indigo_event_handlers");
}

host::~host() {
	duk_destroy_heap(d->ctx);
}

bool host::load_library(const std::string &text, std::string *error) {
	// Library and scripts run at global scope in the same heap and differ only in the file name
	// shown in errors.
	return d->run(text, "Sequencer.js", error);
}

bool host::run_script(const std::string &text, std::string *error) {
	return d->run(text, "script", error);
}

std::string host::eval(const std::string &expression) {
	duk_context *ctx = d->ctx;
	// An eval counts as a script entry, so host updates it causes are deferred.
	d->depth++;
	// Returns the value as JSON text, "undefined" for undefined, or "error: " and the message when
	// evaluation throws. A function value gives "", since JSON.stringify returns undefined for it.
	std::string wrapped = "(function () { var v = (" + expression + "); return v === undefined ? 'undefined' : JSON.stringify(v); })()";
	std::string result;
	if (duk_peval_lstring(ctx, wrapped.data(), wrapped.size()) != 0)
		result = std::string("error: ") + duk_safe_to_string(ctx, -1);
	else
		result = safe_string(ctx, -1);
	duk_pop(ctx);
	d->depth--;
	return result;
}

double host::now() const {
	return d->now;
}

void host::set_now(double seconds) {
	// Moves the clock without running events. Events already due run on the next advance or
	// run_until.
	d->now = seconds;
}

void host::advance(double seconds) {
	// Runs every event due up to the limit, including ones scheduled along the way, then leaves
	// the clock at the limit. Example: with now at 100, advance(5) runs an event at 103 and the
	// one it schedules 1 s later, and the clock ends at 105.
	double limit = d->now + seconds;
	while (d->next_due(limit))
		d->run_event();
	d->now = limit;
}

bool host::run_until(const std::function<bool()> &done, double max_seconds) {
	double limit = d->now + max_seconds;
	for (;;) {
		// done is checked before each event, so an early true leaves the clock at the last event
		// run, not at the limit.
		if (done())
			return true;
		if (!d->next_due(limit))
			break;
		d->run_event();
	}
	// Once no event is due by the limit, the clock moves to the limit for one last check.
	d->now = limit;
	return done();
}

bool host::run_to_end(double max_seconds) {
	return run_until([this]() {
		// Done when SEQUENCE_STATE has been published and is not Busy; before it is published this
		// never holds.
		const property *state = published("SEQUENCE_STATE");
		return state && state->state != "Busy";
	}, max_seconds);
}

void host::schedule(double delay, std::function<void()> e) {
	// A plain event with no timer handle, so cancel_timer cannot reach it.
	d->schedule(delay, event{ std::move(e) });
}

size_t host::pending_events() const {
	// Counts script timers and deferred updates alike.
	return d->events.size();
}

void host::define(const property &p) {
	// An existing property of this device and name is replaced whole. Otherwise it is appended to
	// its device, with the device created on first use. The property is then mirrored, but no
	// handler is told.
	property *old = d->device_property(p.device, p.name);
	if (old) {
		*old = p;
	} else {
		bool found = false;
		for (auto &dev : d->devices)
			if (dev.first == p.device) {
				dev.second.push_back(p);
				found = true;
			}
		if (!found)
			d->devices.emplace_back(p.device, std::vector<property>{ p });
	}
	d->mirror(p);
}

void host::remove(const std::string &device, const std::string &name) {
	for (auto &dev : d->devices)
		if (dev.first == device)
			for (auto i = dev.second.begin(); i != dev.second.end(); ++i)
				if (i->name == name) {
					dev.second.erase(i);
					duk_get_global_string(d->ctx, "indigo_devices");
					// Also deletes the script's mirror when the device object exists. The two pops
					// remove the lookup result and indigo_devices either way.
					if (duk_get_prop_string(d->ctx, -1, device.c_str()))
						duk_del_prop_string(d->ctx, -1, name.c_str());
					duk_pop_2(d->ctx);
					// Stops at the first match, and an unknown name does nothing.
					return;
				}
}

void host::remove_device(const std::string &device) {
	// Without the responder, pending change requests to this device go unanswered. Agent updates
	// still pending then record unknown-property errors.
	d->responders.erase(device);
	for (auto i = d->devices.begin(); i != d->devices.end(); ++i)
		if (i->first == device) {
			d->devices.erase(i);
			break;
		}
	duk_get_global_string(d->ctx, "indigo_devices");
	duk_del_prop_string(d->ctx, -1, device.c_str());
	duk_pop(d->ctx);
}

property *host::find(const std::string &device, const std::string &name) {
	return d->device_property(device, name);
}

void host::update(const std::string &device, const std::string &name, const item_values &items, const std::string &state) {
	if (d->depth > 0) {	// never from inside a script entry
		schedule(0, [this, device, name, items, state]() { update(device, name, items, state); });
		return;
	}
	property *p = d->device_property(device, name);
	if (!p) {
		// An unknown property is recorded, and no handler is called.
		d->errors.push_back("update of unknown device property " + device + "." + name);
		return;
	}
	for (auto &v : items) {
		item *i = p->find(v.first);
		if (!i) {
			d->errors.push_back("update of unknown item " + name + "." + v.first);
			continue;
		}
		// On a ONE_OF_MANY switch, turning an item on first turns every item off. Example:
		// CCD_FRAME_TYPE with LIGHT on and update {DARK: true} ends with only DARK on, while
		// {DARK: false} leaves LIGHT as it was.
		if (p->type == property_type::switch_ && p->rule == "ONE_OF_MANY" && v.second.kind == value_kind::boolean &&
				v.second.boolean)
			for (auto &other : p->items)
				other.v = value::of(false);
		i->v = v.second;
	}
	p->state = state;
	// Handlers get a snapshot taken now and owned by the lambda.
	property copy = *p;
	d->mirror(copy);
	duk_context *ctx = d->ctx;
	d->dispatch("on_update", [ctx, copy]() { push_property(ctx, copy); });
}

// Delivers a client change request for a scripting-agent property to the on_change_property
// handlers. Nothing here changes published state.
void host::request(const std::string &name, const item_values &items) {
	if (d->depth > 0) {
		schedule(0, [this, name, items]() { request(name, items); });
		return;
	}
	property p;
	p.device = scripting_agent;
	p.name = name;
	p.type = property_type::switch_;
	// Type and label come from the published property when there is one; otherwise the request
	// goes out as a switch with an empty label.
	const property *known = published(name);
	if (known) {
		p.label = known->label;
		p.type = known->type;
	}
	for (auto &v : items) {
		item i;
		i.name = v.first;
		i.label = v.first;
		i.v = v.second;
		p.items.push_back(i);
	}
	duk_context *ctx = d->ctx;
	d->dispatch("on_change_property", [ctx, p]() { push_property(ctx, p); });
}

void host::enumerate(const std::string &device, const std::string &name) {
	duk_context *ctx = d->ctx;
	d->dispatch("on_enumerate_properties", [ctx, device, name]() {
		duk_push_object(ctx);
		// An empty device or name is sent as null, meaning all.
		if (device.empty())
			duk_push_null(ctx);
		else
			duk_push_string(ctx, device.c_str());
		duk_put_prop_string(ctx, -2, "device");
		if (name.empty())
			duk_push_null(ctx);
		else
			duk_push_string(ctx, name.c_str());
		duk_put_prop_string(ctx, -2, "name");
	});
}

void host::set_responder(const std::string &device, responder r) {
	// One responder per device; a later one replaces the earlier.
	d->responders[device] = std::move(r);
}

const std::vector<call> &host::calls() const {
	return d->calls;
}

std::vector<call> host::calls_of(const std::string &function) const {
	// Copies of the matching records, in recorded order.
	std::vector<call> result;
	for (auto &c : d->calls)
		if (c.function == function)
			result.push_back(c);
	return result;
}

const std::vector<change> &host::changes() const {
	return d->changes;
}

std::vector<change> host::changes_of(const std::string &device, const std::string &property_name) const {
	// Copies of the matching changes, in request order.
	std::vector<change> result;
	for (auto &c : d->changes)
		if (c.device == device && c.property == property_name)
			result.push_back(c);
	return result;
}

std::vector<std::string> host::messages() const {
	return d->messages;
}

std::vector<std::string> host::logs() const {
	return d->logs;
}

const property *host::published(const std::string &name) const {
	return d->published_property(name);
}

std::vector<std::string> host::published_names() const {
	std::vector<std::string> names;
	for (auto &p : d->published)
		names.push_back(p.name);
	return names;
}

const std::vector<std::string> &host::errors() const {
	return d->errors;
}

void host::clear_records() {
	// errors are kept; only reset clears them.
	d->calls.clear();
	d->changes.clear();
	d->messages.clear();
	d->logs.clear();
}

}
