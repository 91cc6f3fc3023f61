// Simulated agents: property sets and responders.
#include "sequencer_agents.h"

#include <map>

namespace seqhost {

// Builds a property whose label is its name and whose group is "Agent". The rule is kept only for
// switch properties; others get "". An item's label falls back to its name when the spec gives
// none. Number items get format "%g", range -1e6 to 1e6 and step 1, so every number property built
// here shares that range.
property make_property(const std::string &device, const std::string &name, property_type type,
		std::initializer_list<item_spec> items, const char *rule) {
	property p;
	p.device = device;
	p.name = name;
	p.label = name;
	p.group = "Agent";
	p.type = type;
	p.rule = type == property_type::switch_ ? rule : "";
	for (auto &spec : items) {
		item i;
		i.name = spec.name;
		i.v = spec.v;
		i.label = spec.label ? spec.label : spec.name;
		if (type == property_type::number) {
			i.format = "%g";
			i.min = -1e6;
			i.max = 1e6;
			i.step = 1;
		}
		p.items.push_back(i);
	}
	return p;
}

namespace {

// Shared boolean item values; numbers go through num.
const value OFF = value::of(false);
const value ON = value::of(true);

value num(double v) {
	return value::of(v);
}

// Run counters: a process's scheduled steps act only while its run is current.
struct runs {
	// Latest run number per process key. operator[] makes an unseen key start at 0, so its first
	// start returns 1 and is() on an unseen key compares against 0.
	std::map<std::string, int> current;
	// Begins a new run and returns its number. Every step scheduled by an earlier run of the same
	// key then finds is() false and does nothing.
	int start(const std::string &key) { return ++current[key]; }
	bool is(const std::string &key, int run) { return current[key] == run; }
};

struct agent {
	host &h;
	std::string name;
	// One options object is shared by every agent and the test, so an edit applies to every
	// response decided after it.
	std::shared_ptr<agent_options> options;
	// Held by shared_ptr so scheduled lambdas can copy it and test whether their run is still
	// current without touching the agent.
	std::shared_ptr<runs> processes = std::make_shared<runs>();

	agent(host &host_, const std::string &name_, std::shared_ptr<agent_options> options_)
		: h(host_), name(name_), options(std::move(options_)) {}

	// A change answers "Alert" when options->alerts holds its "device|property" key, or the
	// "device|property|item" key for any item it carries. Example: alerts {"Mount
	// Agent|AGENT_START_PROCESS|SLEW"} fails a change that carries SLEW, but not one that carries
	// only PARK.
	bool alert(const change &c) const {
		std::string key = c.device + "|" + c.property;
		if (options->alerts.count(key))
			return true;
		for (auto &i : c.items)
			if (options->alerts.count(key + "|" + i.first))
				return true;
		return false;
	}

	// The first item switched on by the change, or "".
	static std::string switched_on(const change &c) {
		// Only boolean true values count. Items set to false or to non-boolean values are skipped,
		// in the change's item order.
		for (auto &i : c.items)
			if (i.second.kind == value_kind::boolean && i.second.boolean)
				return i.first;
		return std::string();
	}

	// Delays go through host::schedule, which turns negative or NaN delays into 0.
	void later(double delay, std::function<void()> f) {
		h.schedule(delay, std::move(f));
	}

	// Applies the change and reports "Ok" (or "Alert") after the settle time.
	void settle(const change &c) {
		// host::find looks in the agent's own device table, from which a test may have removed the
		// property.
		if (!h.find(c.device, c.property))
			return;	// unknown properties are ignored, as a server does
		// The outcome is decided when the request arrives, so a later edit to options->alerts does
		// not change an answer that is already scheduled.
		std::string state = alert(c) ? "Alert" : "Ok";
		host *hp = &h;
		// The lambda captures the change and the state by value, because the caller's change
		// reference does not last until the event runs.
		later(options->settle, [hp, c, state]() { hp->update(c.device, c.property, c.items, state); });
	}

	// Runs a process item Busy for duration seconds (forever when negative), then Ok.
	void process(const change &c, const std::string &item, double duration, const std::string &key = "process") {
		// Starting the run first makes any completion still pending from an earlier run on this
		// key stale.
		int run = processes->start(key);
		host *hp = &h;
		std::string device = c.device, property = c.property;
		// Failure is decided at start but reported only when the process finishes, so a process
		// with a negative duration never reports it.
		bool fails = alert(c);
		// The item goes on and the property goes Busy at once, without the settle delay.
		hp->update(device, property, { { item, ON } }, "Busy");
		// A negative duration schedules no completion, so the process stays Busy until an abort or
		// a new start on the key.
		if (duration < 0)
			return;
		auto p = processes;
		later(duration, [hp, p, key, run, device, property, item, fails]() {
			// Skipped once an abort or another start on this key has bumped the run, so an aborted
			// process never reports late.
			if (p->is(key, run))
				hp->update(device, property, { { item, OFF } }, fails ? "Alert" : "Ok");
		});
	}

	// Stops the running process: batches and focusing end "Alert", endless ones "Ok".
	void abort(const change &c, const std::string &process_property, const std::string &key = "process") {
		// Bumping the run invalidates every pending completion, frame and stats step of the
		// current process on this key.
		processes->start(key);
		property *p = h.find(c.device, process_property);
		// Only a Busy process property is reset; otherwise only the abort switch itself is
		// answered.
		if (p && p->state == "Busy") {
			// Stopping one of these endless processes counts as success. Anything else stopped
			// before its end finishes Alert.
			bool endless = p->on("PREVIEW") || p->on("STREAMING") || p->on("GUIDING") || p->on("CALIBRATION_AND_GUIDING");
			item_values off;
			// Every item of the process property is turned off, not only the one that was running.
			for (auto &i : p->items)
				off.emplace_back(i.name, OFF);
			h.update(c.device, process_property, off, endless ? "Ok" : "Alert");
		}
		// The abort switch is echoed back off with Ok, under the change's first item name, or
		// "ABORT" when the change is empty.
		h.update(c.device, c.property, { { c.items.empty() ? "ABORT" : c.items[0].first, OFF } }, "Ok");
	}
};

// Runs an exposure batch under the shared "process" key, so abort and new starts stop it. Example:
// COUNT 3 and EXPOSURE 2 give stats for FRAME 1, 2 and 3 at 0, 2 and 4 seconds, and
// AGENT_START_PROCESS returns to Ok (or Alert) at 6.
void batch(agent &a, const change &c) {
	property *b = a.h.find(a.name, "AGENT_IMAGER_BATCH");
	// Without a batch property, a single one-second frame is run.
	double count = b ? b->number("COUNT") : 1;
	double exposure = b ? b->number("EXPOSURE") : 1;
	int run = a.processes->start("process");
	host *hp = &a.h;
	// Updates go to the agent's own device name, not to the device named in the change.
	std::string device = a.name;
	bool fails = a.alert(c);
	hp->update(device, "AGENT_START_PROCESS", { { "EXPOSURE", ON } }, "Busy");
	auto p = a.processes;
	// Every frame's stats update is scheduled up front. Each one checks the run, so an abort drops
	// the frames that remain.
	for (int frame = 1; frame <= count; frame++)
		a.later((frame - 1) * exposure, [hp, p, run, device, frame, count, exposure]() {
			if (p->is("process", run))
				hp->update(device, "AGENT_IMAGER_STATS", { { "FRAME", num(frame) }, { "FRAMES", num(count) }, { "EXPOSURE", num(exposure) } }, "Busy");
		});
	a.later(count * exposure, [hp, p, run, device, fails]() {
		if (p->is("process", run))
			hp->update(device, "AGENT_START_PROCESS", { { "EXPOSURE", OFF } }, fails ? "Alert" : "Ok");
	});
}

void imager_respond(agent &a, const change &c) {
	// A silent key gets no answer at all: no update is ever made for the request.
	if (a.options->silent.count(c.device + "|" + c.property))
		return;
	// "" when the change turns nothing on; for start requests that case falls through to settle.
	std::string on = agent::switched_on(c);
	// Start requests dispatch on the item switched on. EXPOSURE runs a batch, PREVIEW and
	// STREAMING run without end, and FOCUSING runs for focus_time. Anything else, such as
	// CLEAR_SELECTION, is only settled.
	if (c.property == "AGENT_START_PROCESS") {
		if (on == "EXPOSURE")
			batch(a, c);
		else if (on == "PREVIEW" || on == "STREAMING")
			a.process(c, on, -1);
		else if (on == "FOCUSING")
			a.process(c, on, a.options->focus_time);
		else
			a.settle(c);
	} else if (c.property == "AGENT_ABORT_PROCESS" && on == "ABORT") {
		a.abort(c, "AGENT_START_PROCESS");
	} else if (c.property == "AGENT_PAUSE_PROCESS") {
		// Pause reports Busy while any pause item will be on after the change. For each item it
		// uses the change's value where the change names that item, otherwise the current value.
		// Example: with PAUSE on, a change {PAUSE_WAIT: false} still leaves PAUSE on, so the
		// answer is Busy.
		property *p = a.h.find(c.device, c.property);
		bool any = false;
		if (p)
			for (auto &i : p->items) {
				const value *v = c.find(i.name);
				// A non-boolean value in the change counts as off for that item.
				if (v ? v->kind == value_kind::boolean && v->boolean : i.v.boolean)
					any = true;
			}
		// Answered at once, without the settle delay.
		a.h.update(c.device, c.property, c.items, any ? "Busy" : "Ok");
	} else {
		a.settle(c);
	}
}

void mount_respond(agent &a, const change &c) {
	if (a.options->silent.count(c.device + "|" + c.property))
		return;
	std::string on = agent::switched_on(c);
	if (c.property == "AGENT_START_PROCESS" && !on.empty()) {
		// Tracking toggles finish after the settle time; every other start item, such as slew,
		// park, home or a dome action, takes slew_time.
		bool quick = on == "TRACK_ON" || on == "TRACK_OFF";
		a.process(c, on, quick ? a.options->settle : a.options->slew_time);
	} else if (c.property == "AGENT_ABORT_PROCESS" && on == "ABORT") {
		a.abort(c, "AGENT_START_PROCESS");
	} else {
		a.settle(c);
	}
}

// Guider statistics every guide_frame seconds while the guiding run lasts.
void guider_stats(host *hp, std::shared_ptr<runs> p, std::shared_ptr<agent_options> o, std::string device, int run, int frame) {
	// Each step reports one frame and schedules the next, so with guide_frame 2 a run started at t
	// reports FRAME 1 at t+2 and FRAME 2 at t+4. The chain ends the first time the run is no
	// longer current.
	hp->schedule(o->guide_frame, [=]() {
		if (!p->is("process", run))
			return;
		hp->update(device, "AGENT_GUIDER_STATS", { { "FRAME", num(frame) } }, "Busy");
		// guide_frame is read again at every step, so an edit changes the next interval.
		guider_stats(hp, p, o, device, run, frame + 1);
	});
}

void guider_respond(agent &a, const change &c) {
	if (a.options->silent.count(c.device + "|" + c.property))
		return;
	std::string on = agent::switched_on(c);
	if (c.property == "AGENT_START_PROCESS" && (on == "GUIDING" || on == "CALIBRATION_AND_GUIDING")) {
		// A failing guiding start is refused at once. The item goes off with Alert, and neither a
		// process nor a stats chain starts.
		if (a.alert(c)) {
			a.h.update(c.device, c.property, { { on, OFF } }, "Alert");
			return;
		}
		a.process(c, on, -1);
		// Reads the run number that process() has just started, which ties the stats chain to this
		// guiding run.
		guider_stats(&a.h, a.processes, a.options, a.name, a.processes->current["process"], 1);
	} else if (c.property == "AGENT_START_PROCESS" && on == "CALIBRATION") {
		// Calibration on its own ends after calibration_time, unlike the two guiding items.
		a.process(c, on, a.options->calibration_time);
	} else if (c.property == "AGENT_ABORT_PROCESS" && on == "ABORT") {
		a.abort(c, "AGENT_START_PROCESS");
	} else {
		a.settle(c);
	}
}

void solver_respond(agent &a, const change &c) {
	if (a.options->silent.count(c.device + "|" + c.property))
		return;
	std::string on = agent::switched_on(c);
	// Every start item, SYNC, CENTER and PRECISE_GOTO included, simply runs for solve_time.
	if (c.property == "AGENT_START_PROCESS" && !on.empty()) {
		a.process(c, on, a.options->solve_time);
	} else if (c.property == "AGENT_PLATESOLVER_ABORT" && on == "ABORT") {
		// The solver's abort switch is AGENT_PLATESOLVER_ABORT, but it still stops the
		// AGENT_START_PROCESS run.
		a.abort(c, "AGENT_START_PROCESS");
	} else {
		a.settle(c);
	}
}

// For devices without processes: apart from silent keys, every request just settles.
void plain_respond(agent &a, const change &c) {
	if (a.options->silent.count(c.device + "|" + c.property))
		return;
	a.settle(c);
}

template <typename F>
void install(host &h, const std::string &name, std::shared_ptr<agent_options> options, F respond) {
	// The responder's captures own the agent, so it lives as long as the host keeps that
	// responder. The host passed to the responder is ignored in favour of the agent's own.
	auto a = std::make_shared<agent>(h, name, options);
	h.set_responder(name, [a, respond](host &, const change &c) { respond(*a, c); });
}

}

// Defines the imager's properties with their starting values, then installs imager_respond.
// Defining a name again replaces that property whole.
void add_imager_agent(host &h, const std::string &n, std::shared_ptr<agent_options> options) {
	const auto S = property_type::switch_, N = property_type::number, T = property_type::text;
	// The batch starts at one frame of one second; batch() reads COUNT and EXPOSURE from here when
	// an exposure starts.
	h.define(make_property(n, "AGENT_IMAGER_BATCH", N, { { "COUNT", num(1) }, { "EXPOSURE", num(1) }, { "DELAY", num(0) },
		{ "FRAMES_TO_SKIP_BEFORE_DITHER", num(0) }, { "PAUSE_AFTER_TRANSIT", num(0) } }));
	h.define(make_property(n, "AGENT_START_PROCESS", S, { { "PREVIEW", OFF }, { "EXPOSURE", OFF }, { "STREAMING", OFF },
		{ "FOCUSING", OFF }, { "CLEAR_SELECTION", OFF } }));
	h.define(make_property(n, "AGENT_ABORT_PROCESS", S, { { "ABORT", OFF } }));
	// With AnyOfMany, several pause items may be on together. The switch properties left at the
	// ONE_OF_MANY default have their other items turned off by host::update when one item goes on.
	h.define(make_property(n, "AGENT_PAUSE_PROCESS", S, { { "PAUSE", OFF }, { "PAUSE_WAIT", OFF },
		{ "PAUSE_AFTER_TRANSIT", OFF } }, "AnyOfMany"));
	h.define(make_property(n, "AGENT_PROCESS_FEATURES", S, { { "ENABLE_DITHERING", OFF }, { "APPLY_FILTER_OFFSETS", OFF },
		{ "PAUSE_AFTER_TRANSIT", OFF } }, "AnyOfMany"));
	h.define(make_property(n, "AGENT_IMAGER_STATS", N, { { "FRAME", num(0) }, { "FRAMES", num(0) }, { "EXPOSURE", num(0) } }));
	h.define(make_property(n, "FILTER_CCD_LIST", S, { { "NONE", OFF, "No camera" }, { "CCD Imager Simulator", ON } }));
	h.define(make_property(n, "FILTER_WHEEL_LIST", S, { { "NONE", ON, "No wheel" }, { "Filter Wheel Simulator", OFF } }));
	h.define(make_property(n, "FILTER_FOCUSER_LIST", S, { { "NONE", ON, "No focuser" }, { "Focuser Simulator", OFF } }));
	h.define(make_property(n, "CCD_FRAME_TYPE", S, { { "LIGHT", ON, "Light" }, { "BIAS", OFF, "Bias" }, { "DARK", OFF, "Dark" },
		{ "FLAT", OFF, "Flat" }, { "DARKFLAT", OFF, "Dark Flat" } }));
	h.define(make_property(n, "CCD_IMAGE_FORMAT", S, { { "FITS", ON, "FITS format" }, { "XISF", OFF, "XISF format" },
		{ "RAW", OFF, "Raw Data" }, { "JPEG", OFF, "JPEG format" } }));
	h.define(make_property(n, "CCD_MODE", S, { { "RAW_1x1", ON, "RAW 1x1" }, { "RAW_2x2", OFF, "RAW 2x2" } }));
	h.define(make_property(n, "CCD_COOLER", S, { { "ON", OFF }, { "OFF", ON } }));
	h.define(make_property(n, "CCD_TEMPERATURE", N, { { "TEMPERATURE", num(20) } }));
	h.define(make_property(n, "CCD_FRAME", N, { { "LEFT", num(0) }, { "TOP", num(0) }, { "WIDTH", num(1600) },
		{ "HEIGHT", num(1200) } }));
	h.define(make_property(n, "CCD_GAIN", N, { { "GAIN", num(100) } }));
	h.define(make_property(n, "CCD_OFFSET", N, { { "OFFSET", num(10) } }));
	h.define(make_property(n, "CCD_GAMMA", N, { { "GAMMA", num(1) } }));
	h.define(make_property(n, "AGENT_WHEEL_FILTER", S, { { "1", ON, "Luminance" }, { "2", OFF, "Red" }, { "3", OFF, "Green" },
		{ "4", OFF, "Blue" } }));
	h.define(make_property(n, "CCD_SET_FITS_HEADER", T, { { "KEYWORD", value::of("") }, { "VALUE", value::of("") } }));
	h.define(make_property(n, "CCD_REMOVE_FITS_HEADER", T, { { "KEYWORD", value::of("") } }));
	h.define(make_property(n, "CCD_LOCAL_MODE", T, { { "DIR", value::of("/home/user") }, { "PREFIX", value::of("IMAGE_XXX") },
		{ "OBJECT", value::of("") } }));
	h.define(make_property(n, "CCD_UPLOAD_MODE", S, { { "CLIENT", ON }, { "LOCAL", OFF }, { "BOTH", OFF } }));
	h.define(make_property(n, "FOCUSER_MODE", S, { { "MANUAL", ON }, { "AUTOMATIC", OFF } }));
	h.define(make_property(n, "FOCUSER_ON_POSITION_SET", S, { { "GOTO", ON }, { "SYNC", OFF } }));
	h.define(make_property(n, "FOCUSER_POSITION", N, { { "POSITION", num(5000) } }));
	install(h, n, options, imager_respond);
}

// The mount answers starts, aborts and settled changes through mount_respond.
void add_mount_agent(host &h, const std::string &n, std::shared_ptr<agent_options> options) {
	const auto S = property_type::switch_, N = property_type::number;
	h.define(make_property(n, "FILTER_MOUNT_LIST", S, { { "NONE", OFF, "No mount" }, { "Mount Simulator", ON } }));
	h.define(make_property(n, "FILTER_DOME_LIST", S, { { "NONE", ON, "No dome" }, { "Dome Simulator", OFF } }));
	h.define(make_property(n, "FILTER_GPS_LIST", S, { { "NONE", ON, "No GPS" }, { "GPS Simulator", OFF } }));
	h.define(make_property(n, "FILTER_ROTATOR_LIST", S, { { "NONE", ON, "No rotator" }, { "Rotator Simulator", OFF } }));
	h.define(make_property(n, "AGENT_START_PROCESS", S, { { "SLEW", OFF }, { "SYNC", OFF }, { "PARK", OFF }, { "UNPARK", OFF },
		{ "HOME", OFF }, { "TRACK_ON", OFF }, { "TRACK_OFF", OFF }, { "DOME_PARK", OFF }, { "DOME_UNPARK", OFF },
		{ "DOME_OPEN", OFF }, { "DOME_CLOSE", OFF } }));
	h.define(make_property(n, "AGENT_ABORT_PROCESS", S, { { "ABORT", OFF } }));
	h.define(make_property(n, "AGENT_MOUNT_EQUATORIAL_COORDINATES", N, { { "RA", num(0) }, { "DEC", num(0) } }));
	h.define(make_property(n, "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", N, { { "RA", num(5.5) }, { "DEC", num(-5) },
		{ "HA", num(22) }, { "FLIP_REQUIRED", num(0) } }));
	h.define(make_property(n, "GEOGRAPHIC_COORDINATES", N, { { "LATITUDE", num(50) }, { "LONGITUDE", num(14.5) },
		{ "ELEVATION", num(300) } }));
	h.define(make_property(n, "GPS_GEOGRAPHIC_COORDINATES", N, { { "LATITUDE", num(50) }, { "LONGITUDE", num(14.5) } }));
	h.define(make_property(n, "AGENT_PROCESS_FEATURES", S, { { "ENABLE_HA_LIMIT", OFF }, { "ENABLE_TIME_LIMIT", OFF },
		{ "ENABLE_DOME_SLAVING", OFF }, { "MAKE_DOME_SLAVING_PERSISTENT", OFF }, { "ENABLE_FIELD_DEROTATION", OFF },
		{ "MAKE_FIELD_DEROTATION_PERSISTENT", OFF }, { "ENABLE_JOYSTICK_CONTROL", OFF } }, "AnyOfMany"));
	h.define(make_property(n, "DOME_ON_COORDINATES_SET", S, { { "GOTO", OFF }, { "SYNC", ON } }));
	h.define(make_property(n, "DOME_HORIZONTAL_COORDINATES", N, { { "AZ", num(0) } }));
	h.define(make_property(n, "ROTATOR_ON_POSITION_SET", S, { { "GOTO", OFF }, { "SYNC", ON } }));
	h.define(make_property(n, "ROTATOR_POSITION", N, { { "POSITION", num(0) } }));
	install(h, n, options, mount_respond);
}

// The guider answers through guider_respond, which also drives the AGENT_GUIDER_STATS frame
// counter.
void add_guider_agent(host &h, const std::string &n, std::shared_ptr<agent_options> options) {
	const auto S = property_type::switch_, N = property_type::number;
	h.define(make_property(n, "FILTER_CCD_LIST", S, { { "NONE", OFF, "No camera" }, { "CCD Guider Simulator", ON } }));
	h.define(make_property(n, "FILTER_GUIDER_LIST", S, { { "NONE", OFF, "No guider" }, { "Guider Simulator", ON } }));
	h.define(make_property(n, "AGENT_GUIDER_SETTINGS", N, { { "EXPOSURE", num(1) }, { "STEP0", num(0) },
		{ "DITHERING_MAX_AMOUNT", num(1) }, { "DITHERING_SETTLE_TIME_LIMIT", num(30) } }));
	h.define(make_property(n, "AGENT_START_PROCESS", S, { { "CALIBRATION", OFF }, { "GUIDING", OFF },
		{ "CALIBRATION_AND_GUIDING", OFF }, { "CLEAR_SELECTION", OFF } }));
	h.define(make_property(n, "AGENT_ABORT_PROCESS", S, { { "ABORT", OFF } }));
	h.define(make_property(n, "AGENT_GUIDER_STATS", N, { { "FRAME", num(0) } }));
	install(h, n, options, guider_respond);
}

// The solver's abort switch is named AGENT_PLATESOLVER_ABORT, and solver_respond matches that
// name.
void add_solver_agent(host &h, const std::string &n, std::shared_ptr<agent_options> options) {
	const auto S = property_type::switch_, N = property_type::number;
	h.define(make_property(n, "AGENT_PLATESOLVER_EXPOSURE", N, { { "EXPOSURE", num(1) } }));
	h.define(make_property(n, "AGENT_PLATESOLVER_FILTER", S, { { "CURRENT", ON, "Current" }, { "1", OFF, "Luminance" },
		{ "2", OFF, "Red" } }));
	h.define(make_property(n, "AGENT_PLATESOLVER_GOTO_SETTINGS", N, { { "RA", num(0) }, { "DEC", num(0) } }));
	h.define(make_property(n, "AGENT_START_PROCESS", S, { { "SOLVE", OFF }, { "SYNC", OFF }, { "CENTER", OFF },
		{ "PRECISE_GOTO", OFF } }));
	h.define(make_property(n, "AGENT_PLATESOLVER_ABORT", S, { { "ABORT", OFF } }));
	install(h, n, options, solver_respond);
}

// The device name is fixed. Loading a configuration only settles the switch.
void add_configuration_agent(host &h, std::shared_ptr<agent_options> options) {
	h.define(make_property("Configuration Agent", "AGENT_CONFIG_LOAD", property_type::switch_,
		{ { "Night", OFF }, { "Flats", OFF } }));
	install(h, "Configuration Agent", options, plain_respond);
}

// The server's DRIVERS switch allows any number of items on; its requests only settle.
void add_server(host &h, std::shared_ptr<agent_options> options) {
	h.define(make_property("Server", "DRIVERS", property_type::switch_,
		{ { "indigo_ccd_simulator", ON }, { "indigo_mount_simulator", ON }, { "indigo_focuser_dsd", OFF } }, "AnyOfMany"));
	install(h, "Server", options, plain_respond);
}

// One options object serves all six devices and is returned, so a test changes every agent's
// timings and failures through it.
std::shared_ptr<agent_options> add_standard_agents(host &h) {
	auto options = std::make_shared<agent_options>();
	add_imager_agent(h, "Imager Agent", options);
	add_mount_agent(h, "Mount Agent", options);
	add_guider_agent(h, "Guider Agent", options);
	add_solver_agent(h, "Astrometry Agent", options);
	add_configuration_agent(h, options);
	add_server(h, options);
	return options;
}

}
