// Sequencer library: records sequences (Sequence), runs them on the agents of
// this server (indigo_sequencer) and follows meridian flips (indigo_flipper).
// Runs inside the Scripting Agent's script host; ECMAScript 5.1 only.

var SCRIPTING_AGENT = 0;
var CONFIGURATION_AGENT = 1;
var IMAGER_AGENT = 2;
var MOUNT_AGENT = 3;
var GUIDER_AGENT = 4;
var SOLVER_AGENT = 5;
var ASTROMETRY_AGENT = 5;
var SERVER = 6;

var SEQUENCER_GROUP = "Sequencer";
var SEQUENCER_SOLVER_PREFIXES = ["Platesolver Agent", "Astrometry Agent", "ASTAP Agent"];

function sequencer_default_devices() {
	return ["Scripting Agent", "Configuration Agent", "Imager Agent", "Mount Agent", "Guider Agent", "Astrometry Agent", "Server"];
}

// Host suffix of a device name (" @ host"), or "" for a local device.
function sequencer_agent_host(name) {
	var text = "" + name;
	var at = text.indexOf(" @ ");
	return at < 0 ? "" : text.substring(at);
}

// Any value as a JSON string literal.
function sequencer_string(value) {
	return JSON.stringify("" + value);
}

function sequencer_property(device, name) {
	var properties = indigo_devices[device];
	if (properties === undefined || properties === null)
		return null;
	var property = properties[name];
	return property === undefined ? null : property;
}

function sequencer_is_solver_agent(name) {
	return sequencer_property(name, "AGENT_PLATESOLVER_EXPOSURE") !== null;
}

// Solver agent for an imager agent: the one on the imager's host, else a local one, else any.
function sequencer_solver_agent(imager_agent) {
	var host = "";
	if (sequencer_property(imager_agent, "AGENT_IMAGER_BATCH") !== null)
		host = sequencer_agent_host(imager_agent);
	var fallback = null;
	for (var name in indigo_devices) {
		for (var i = 0; i < SEQUENCER_SOLVER_PREFIXES.length; i++) {
			if (name.indexOf(SEQUENCER_SOLVER_PREFIXES[i]) !== 0 || !sequencer_is_solver_agent(name))
				continue;
			var suffix = sequencer_agent_host(name);
			if (suffix === host)
				return name;
			if (fallback === null || suffix === "")
				fallback = name;
		}
	}
	return fallback !== null ? fallback : "Astrometry Agent" + host;
}

function sequencer_loaded_solver_agent(solver_agent, imager_agent) {
	if (sequencer_is_solver_agent(solver_agent))
		return solver_agent;
	var choice = sequencer_solver_agent(imager_agent);
	return sequencer_is_solver_agent(choice) ? choice : null;
}

function sequencer_number_def(label, min, max) {
	return { label: label, format: "%g", min: min, max: max, step: 1 };
}

// ---------------------------------------------------------------- recording

function Sequence(name) {
	this.name = name === undefined ? "" : name;
	this.step = 0;
	this.recovery_point_index = 0;
	this.progress = 0;
	this.exposure = 0;
	this.sequence = [];
	this.reset_loop_content_state = true;
	this.warn_break_at_12 = true;
	this.warn_wait_until_12 = true;
}

// Records one operation entry of the current step.
Sequence.prototype.add = function (execute) {
	this.sequence.push({ execute: execute, step: this.step, progress: this.progress, exposure: this.exposure });
	this.progress++;
};

// Records a loop entry: it carries the counters without taking an operation number.
Sequence.prototype.add_loop = function (execute, step) {
	this.sequence.push({ execute: execute, step: step, progress: this.progress, exposure: this.exposure });
};

// Records one call with text arguments and closes the step.
Sequence.prototype.text_call = function (method, args) {
	var texts = [];
	for (var i = 0; i < args.length; i++)
		texts.push(sequencer_string(args[i]));
	this.add(method + "(" + texts.join(",") + ")");
	this.step++;
};

// Records one call with arguments written as they are and closes the step.
Sequence.prototype.plain_call = function (method, args) {
	var texts = [];
	for (var i = 0; i < args.length; i++)
		texts.push("" + args[i]);
	this.add(method + "(" + texts.join(",") + ")");
	this.step++;
};

// Records several operations under one step.
Sequence.prototype.calls = function (list) {
	for (var i = 0; i < list.length; i++)
		this.add(list[i]);
	this.step++;
};

Sequence.prototype.enable_reset_loop_content_state = function () {
	this.reset_loop_content_state = true;
};

Sequence.prototype.disable_reset_loop_content_state = function () {
	this.reset_loop_content_state = false;
};

Sequence.prototype.repeat = function (count, block) {
	var loop = this.step;
	var recovery_point_index = this.recovery_point_index;
	this.add_loop("enter_loop()", loop);
	for (var i = 0; i < count;) {
		if (this.reset_loop_content_state)
			this.add_loop("reset_loop_content()", loop);
		this.step = loop + 1;
		this.recovery_point_index = recovery_point_index;
		block();
		i++;
		if (i < count)
			this.add_loop("increment_loop(" + i + ")", loop);
	}
	this.add_loop("exit_loop()", this.step);
	if (!(count > 0))
		this.step++;
};

(function () {
	var text_methods = ["evaluate", "send_message", "load_config", "load_driver", "unload_driver",
		"select_imager_agent", "select_mount_agent", "select_guider_agent", "select_solver_agent",
		"select_imager_camera", "select_filter_wheel", "select_focuser", "select_rotator", "select_mount",
		"select_dome", "select_gps", "select_guider_camera", "select_guider", "select_frame_type",
		"select_image_format", "select_camera_mode", "select_program", "select_aperture", "select_shutter",
		"select_iso", "select_filter", "set_solver_filter", "set_fits_header", "remove_fits_header"];
	var plain_methods = ["set_frame", "set_gain", "set_offset", "set_gamma", "wait_until_solar_altitude_below",
		"break_if_solar_altitude_above", "reset_frame", "stop_preview", "wait_for_gps", "stop_guiding"];
	function text_method(method) {
		return function () {
			this.text_call(method, arguments);
		};
	}
	function plain_method(method) {
		return function () {
			this.plain_call(method, arguments);
		};
	}
	for (var i = 0; i < text_methods.length; i++)
		Sequence.prototype[text_methods[i]] = text_method(text_methods[i]);
	for (var j = 0; j < plain_methods.length; j++)
		Sequence.prototype[plain_methods[j]] = plain_method(plain_methods[j]);

	var fixed = {
		enable_verbose: "set_verbose(true)", disable_verbose: "set_verbose(false)",
		continue_on_failure: "set_failure_handling(2)", recover_on_failure: "set_failure_handling(1)",
		abort_on_failure: "set_failure_handling(0)",
		disable_cooler: "select_cooler(\"OFF\")",
		disable_dithering: "set_imager_feature(\"ENABLE_DITHERING\", false)",
		disable_meridian_flip: "set_imager_feature(\"PAUSE_AFTER_TRANSIT\", false)",
		enable_filter_offsets: "set_imager_feature(\"APPLY_FILTER_OFFSETS\", true)",
		disable_filter_offsets: "set_imager_feature(\"APPLY_FILTER_OFFSETS\", false)",
		set_manual_focuser_mode: "set_focuser_mode(\"MANUAL\")",
		set_automatic_focuser_mode: "set_focuser_mode(\"AUTOMATIC\")",
		clear_focuser_selection: "start_imager_process(\"CLEAR_SELECTION\")",
		clear_guider_selection: "start_guider_process(\"CLEAR_SELECTION\")",
		park: "start_mount_process(\"PARK\")", unpark: "start_mount_process(\"UNPARK\")",
		home: "start_mount_process(\"HOME\")", enable_tracking: "start_mount_process(\"TRACK_ON\")",
		disable_tracking: "start_mount_process(\"TRACK_OFF\")", dome_park: "start_mount_process(\"DOME_PARK\")",
		dome_unpark: "start_mount_process(\"DOME_UNPARK\")", dome_open: "start_mount_process(\"DOME_OPEN\")",
		dome_close: "start_mount_process(\"DOME_CLOSE\")"
	};
	function fixed_method(execute) {
		return function () {
			this.calls([execute]);
		};
	}
	for (var name in fixed)
		Sequence.prototype[name] = fixed_method(fixed[name]);

	var features = {
		enable_ha_limit: "ENABLE_HA_LIMIT", enable_time_limit: "ENABLE_TIME_LIMIT",
		enable_dome_slaving: "ENABLE_DOME_SLAVING", make_dome_slaving_persistent: "MAKE_DOME_SLAVING_PERSISTENT",
		enable_field_derotation: "ENABLE_FIELD_DEROTATION",
		make_field_derotation_persistent: "MAKE_FIELD_DEROTATION_PERSISTENT",
		enable_joystick_control: "ENABLE_JOYSTICK_CONTROL"
	};
	var off_features = {
		disable_ha_limit: "ENABLE_HA_LIMIT", disable_time_limit: "ENABLE_TIME_LIMIT",
		disable_dome_slaving: "ENABLE_DOME_SLAVING", make_dome_slaving_not_persistent: "MAKE_DOME_SLAVING_PERSISTENT",
		disable_field_derotation: "ENABLE_FIELD_DEROTATION",
		make_field_derotation_not_persistent: "MAKE_FIELD_DEROTATION_PERSISTENT",
		disable_joystick_control: "ENABLE_JOYSTICK_CONTROL"
	};
	for (var on in features)
		Sequence.prototype[on] = fixed_method("set_mount_feature(" + sequencer_string(features[on]) + ", true)");
	for (var off in off_features)
		Sequence.prototype[off] = fixed_method("set_mount_feature(" + sequencer_string(off_features[off]) + ", false)");
})();

Sequence.prototype.recovery_point = function () {
	this.recovery_point_index++;
	this.calls(["recovery_point(" + this.recovery_point_index + ")"]);
};

Sequence.prototype.resume_point = function () {
	this.recovery_point_index++;
	this.calls(["resume_point(" + this.recovery_point_index + ")"]);
};

Sequence.prototype.wait = function (delay) {
	this.calls(["wait(" + delay + ",false)"]);
};

Sequence.prototype.wait_until = function (time) {
	var is_text = typeof time === "string";
	var delay = is_text ? indigo_utc_to_delay(time) : indigo_time_to_delay(time);
	if (this.warn_wait_until_12 && delay > 43200) {
		indigo_send_message("Possible error - 'wait_until' will block for more than 12 hours!");
		this.warn_wait_until_12 = false;
	}
	this.calls([is_text ? "wait_until_utc(" + sequencer_string(time) + ")" : "wait_until_time(" + time + ")"]);
};

Sequence.prototype.break_at = function (time) {
	var value = typeof time === "string" ? indigo_utc_to_time(time) : time;
	if (this.warn_break_at_12 && indigo_time_to_delay(value) > 43200) {
		indigo_send_message("Possible error - 'break_at' will fire in more than 12 hours!");
		this.warn_break_at_12 = false;
	}
	this.calls(["break_at(" + value + ")"]);
};

Sequence.prototype.break_at_ha = function (limit) {
	var value = typeof limit === "string" ? indigo_stod(limit) : limit;
	this.calls(["break_at_ha(" + value + ")"]);
};

Sequence.prototype.wait_until_target_altitude_above = function (limit, ra, dec) {
	this.calls(["wait_until_target_altitude_above(" + ra + "," + dec + "," + limit + ")"]);
};

Sequence.prototype.break_if_target_altitude_below = function (limit, ra, dec) {
	this.calls(["break_if_target_altitude_below(" + ra + "," + dec + "," + limit + ")"]);
};

Sequence.prototype.enable_cooler = function (temperature) {
	this.calls(["select_cooler(\"ON\")", "set_temperature(" + temperature + ")"]);
};

Sequence.prototype.enable_dithering = function (amount, time_limit, skip_frames) {
	this.calls(["set_imager_dithering(" + skip_frames + ")", "set_guider_dithering(" + amount + "," + time_limit + ")",
		"set_imager_feature(\"ENABLE_DITHERING\", true)"]);
};

Sequence.prototype.enable_meridian_flip = function (use_solver, time) {
	this.calls(["set_use_solver(" + use_solver + ")", "set_pause_after_transit(" + time + ")",
		"set_imager_feature(\"PAUSE_AFTER_TRANSIT\", true)"]);
};

Sequence.prototype.set_directory = function (directory) {
	this.calls(["set_local_mode(" + sequencer_string(directory) + ",null,null)"]);
};

Sequence.prototype.set_file_template = function (template) {
	this.calls(["set_local_mode(null," + sequencer_string(template) + ",null)"]);
};

Sequence.prototype.set_object_name = function (name) {
	this.calls(["set_local_mode(null,null," + sequencer_string(name) + ")"]);
};

Sequence.prototype.start_preview = function (exposure) {
	this.calls(["set_batch(0," + exposure + ")", "start_imager_process(\"PREVIEW\", \"Busy\")"]);
};

// Records a batch capture; the last operation starts the capture process.
Sequence.prototype.capture = function (args, last) {
	var count = args[0], exposure = args[1];
	if (typeof args[0] === "string") {
		count = args[1];
		exposure = args[2];
		if (args.length === 3)
			this.add("set_local_mode(null," + sequencer_string(args[0]) + ",null)");
	}
	this.add("set_batch(" + count + "," + exposure + ")");
	this.add("set_upload_mode(\"BOTH\")");
	this.add(last);
	this.step++;
	this.exposure += count * exposure;
};

Sequence.prototype.capture_batch = function () {
	this.capture(arguments, "capture_batch()");
};

Sequence.prototype.capture_stream = function () {
	this.capture(arguments, "start_imager_process(\"STREAMING\")");
};

Sequence.prototype.focus = function (exposure) {
	this.calls(["save_batch()", "set_batch(1, " + exposure + ", 0)", "focus(false)", "restore_batch()"]);
};

Sequence.prototype.focus_ignore_failure = function (exposure) {
	this.calls(["save_batch()", "set_batch(1, " + exposure + ", 0)", "focus(true)", "restore_batch()"]);
};

Sequence.prototype.set_focuser_position = function (position) {
	this.calls(["set_focuser_goto()", "set_focuser_position(" + position + ")"]);
};

Sequence.prototype.slew = function (ra, dec) {
	this.calls(["set_coordinates(" + ra + "," + dec + ")", "start_mount_process(\"SLEW\")"]);
};

Sequence.prototype.dome_slew = function (az) {
	this.calls(["set_dome_goto()", "dome_slew(" + az + ")"]);
};

Sequence.prototype.calibrate_guiding = function (exposure, step) {
	var list = [];
	if (exposure !== undefined)
		list.push("set_guider_exposure(" + exposure + ")");
	if (step !== undefined)
		list.push("set_guider_calibration_step(" + step + ")");
	list.push("start_guider_process(\"CALIBRATION\")");
	this.calls(list);
};

Sequence.prototype.start_guiding = function (exposure) {
	var list = [];
	if (exposure !== undefined)
		list.push("set_guider_exposure(" + exposure + ")");
	list.push("start_guiding()");
	this.calls(list);
};

Sequence.prototype.start_guiding_exposure = function (exposure) {
	this.calls(["set_guider_exposure(" + exposure + ")", "start_guiding()"]);
};

Sequence.prototype.sync_center = function (exposure) {
	this.calls(["set_solver_exposure(" + exposure + ")", "start_astrometry_process(\"CENTER\")"]);
};

Sequence.prototype.precise_goto = function (exposure, ra, dec) {
	this.calls(["set_solver_exposure(" + exposure + ")", "set_solver_target(" + ra + ", " + dec + ")",
		"start_astrometry_process(\"PRECISE_GOTO\")"]);
};

Sequence.prototype.set_rotator_angle = function (value) {
	this.calls(["set_rotator_goto()", "set_rotator_angle(" + value + ")"]);
};

Sequence.prototype.start = function (imager_agent, mount_agent, guider_agent) {
	var engine = indigo_sequencer;
	if (engine.sequence === null) {
		// the roles of a running sequence are left alone
		engine.devices[IMAGER_AGENT] = imager_agent === undefined ? "Imager Agent" : imager_agent;
		engine.devices[MOUNT_AGENT] = mount_agent === undefined ? "Mount Agent" : mount_agent;
		engine.devices[GUIDER_AGENT] = guider_agent === undefined ? "Guider Agent" : guider_agent;
		engine.devices[SOLVER_AGENT] = sequencer_solver_agent(engine.devices[IMAGER_AGENT]);
	}
	engine.start(this.sequence, this.name, this.progress, this.exposure);
};

// ---------------------------------------------------------------- timers

function indigo_sequencer_set_step_timer(handler, delay) {
	var engine = indigo_sequencer;
	var generation = engine.timer_generation;
	return indigo_set_timer(function () {
		// a timer of a replaced engine does nothing
		if (indigo_sequencer === engine && engine.timer_generation === generation)
			handler();
	}, delay);
}

function indigo_sequencer_next_handler() {
	indigo_sequencer.wait_for_timer = null;
	indigo_sequencer.execute_next();
}

function indigo_sequencer_next_ok_handler() {
	indigo_sequencer.wait_for_timer = null;
	indigo_sequencer.update_step_state(indigo_sequencer.step, "Ok");
	indigo_sequencer.execute_next();
}

function indigo_sequencer_abort_handler() {
	indigo_sequencer.abort();
}

function indigo_sequencer_altitude_poll_handler() {
	var engine = indigo_sequencer;
	engine.wait_for_timer = null;
	if (engine.flip_failure !== null) {
		engine.altitude_poll = null;
		engine.execute_next();
	} else if (engine.altitude_poll !== null) {
		engine.altitude_poll();
	}
}

// ---------------------------------------------------------------- engine

function Sequencer() {
	this.devices = sequencer_default_devices();
	this.name = "";
	this.sequence_state = "Ok";
	this.abort_state = "Ok";
	this.pause_state = "Ok";
	this.step = -1;
	this.progress = 0;
	this.progress_total = 0;
	this.exposure = 0;
	this.exposure_total = 0;
	this.index = -1;
	this.loop_level = -1;
	this.loop_step = [];
	this.loop_count = [];
	this.sequence = null;
	this.step_states = {};
	this.step_states_defs = {};
	this.wait_for_device = null;
	this.wait_for_property = null;
	this.wait_for_property_state = "Ok";
	this.wait_for_timer = null;
	this.ignore_failure = false;
	this.allow_busy_state = false;
	this.allow_same_value = false;
	this.allow_missing_property = false;
	this.failure_handling = 0;
	this.skip_to_recovery_point = false;
	this.skip_to_resume_point = false;
	this.flip_failure = null;
	this.timer_generation = 0;
	this.use_solver = false;
	this.paused = false;
	this.capturing_batch = false;
	this.batch_exposure = 0;
	this.verbose = true;
	this.altitude_poll = null;
}

Sequencer.prototype.agent = function () {
	return this.devices[SCRIPTING_AGENT];
};

Sequencer.prototype.next = function (delay) {
	indigo_sequencer_set_step_timer(indigo_sequencer_next_handler, delay);
};

Sequencer.prototype.next_ok = function (delay) {
	indigo_sequencer_set_step_timer(indigo_sequencer_next_ok_handler, delay);
};

Sequencer.prototype.clear_wait = function () {
	this.wait_for_device = null;
	this.wait_for_property = null;
	this.wait_for_property_state = "Ok";
};

// ---- published properties

Sequencer.prototype.state_items = function () {
	return { STEP: this.step, PROGRESS: this.progress, PROGRESS_TOTAL: this.progress_total,
		EXPOSURE: this.exposure, EXPOSURE_TOTAL: this.exposure_total };
};

Sequencer.prototype.publish_state = function (state, message) {
	this.sequence_state = state;
	if (message === undefined)
		indigo_update_number_property(this.agent(), "SEQUENCE_STATE", this.state_items(), state);
	else
		indigo_update_number_property(this.agent(), "SEQUENCE_STATE", this.state_items(), state, message);
};

Sequencer.prototype.publish_abort = function (state) {
	this.abort_state = state;
	indigo_update_switch_property(this.agent(), "AGENT_ABORT_PROCESS", { ABORT: false }, state);
};

Sequencer.prototype.publish_pause = function (state) {
	this.pause_state = state;
	indigo_update_switch_property(this.agent(), "AGENT_PAUSE_PROCESS", { PAUSE_WAIT: this.paused }, state);
};

Sequencer.prototype.drop_pause = function () {
	this.paused = false;
	this.publish_pause("Ok");
};

Sequencer.prototype.define_loop = function (level) {
	indigo_define_number_property(this.agent(), "LOOP_" + level, SEQUENCER_GROUP, "Loop " + level,
		{ STEP: this.loop_step[level], COUNT: this.loop_count[level] },
		{ STEP: sequencer_number_def("Loop at", 0, 10000), COUNT: sequencer_number_def("Iterations elapsed", 0, 10000) },
		"Ok", "RO");
};

Sequencer.prototype.on_enumerate_properties = function (property) {
	var device = property ? property.device : null;
	var name = property ? property.name : null;
	if (device !== null && device !== undefined && device !== this.agent())
		return;
	var all = name === null || name === undefined;
	var agent = this.agent();
	if (all || name === "SEQUENCE_NAME")
		indigo_define_text_property(agent, "SEQUENCE_NAME", SEQUENCER_GROUP, "Sequence name", { NAME: this.name },
			{ NAME: { label: "Name" } }, "Ok", "RO");
	if (all || name === "SEQUENCE_STATE")
		indigo_define_number_property(agent, "SEQUENCE_STATE", SEQUENCER_GROUP, "State", this.state_items(), {
			STEP: sequencer_number_def("Executing step", -1, 1000000),
			PROGRESS: sequencer_number_def("Progress", 0, 1000000),
			PROGRESS_TOTAL: sequencer_number_def("Progress total", 0, 1000000),
			EXPOSURE: sequencer_number_def("Exposure time elapsed", 0, 1000000),
			EXPOSURE_TOTAL: sequencer_number_def("Exposure time total", 0, 1000000)
		}, this.sequence_state, "RO");
	if (all || name === "SEQUENCE_STEP_STATE")
		indigo_define_light_property(agent, "SEQUENCE_STEP_STATE", SEQUENCER_GROUP, "Step state", this.step_states,
			this.step_states_defs, "Ok");
	if (all || name === "AGENT_ABORT_PROCESS")
		indigo_define_switch_property(agent, "AGENT_ABORT_PROCESS", SEQUENCER_GROUP, "Abort sequence", { ABORT: false },
			{ ABORT: { label: "Abort" } }, this.abort_state, "RW", "ONE_OF_MANY");
	if (all || name === "AGENT_PAUSE_PROCESS")
		indigo_define_switch_property(agent, "AGENT_PAUSE_PROCESS", SEQUENCER_GROUP, "Pause sequence",
			{ PAUSE_WAIT: this.paused }, { PAUSE_WAIT: { label: "Pause (before next operation)" } }, this.pause_state,
			"RW", "ONE_OF_MANY");
	if (all || name === "SEQUENCE_RESET")
		indigo_define_switch_property(agent, "SEQUENCE_RESET", SEQUENCER_GROUP, "Reset sequence", { RESET: false },
			{ RESET: { label: "Reset" } }, "Ok", "RW", "ONE_OF_MANY");
	for (var level = 0; level <= this.loop_level; level++)
		if (all || name === "LOOP_" + level)
			this.define_loop(level);
	if (all || name === "FLIPPER_STATE")
		indigo_flipper.define();
};

// ---- step states and loops

Sequencer.prototype.update_step_state = function (step, state) {
	var key = "" + step;
	if (this.step_states_defs[key] === undefined)
		return;
	this.step_states[key] = state;
	indigo_update_light_property(this.agent(), "SEQUENCE_STEP_STATE", this.step_states, "Ok");
};

Sequencer.prototype.close_loops = function () {
	for (var level = this.loop_level; level >= 0; level--)
		indigo_delete_property(this.agent(), "LOOP_" + level);
	this.loop_level = -1;
	this.loop_step = [];
	this.loop_count = [];
};

Sequencer.prototype.open_loop = function (step, count) {
	this.loop_level++;
	this.loop_step.push(step);
	this.loop_count.push(count);
	this.define_loop(this.loop_level);
};

// Closes the innermost loop and gives its repeat statement the state.
Sequencer.prototype.close_loop = function (state) {
	if (this.loop_level < 0)
		return;
	indigo_delete_property(this.agent(), "LOOP_" + this.loop_level);
	this.loop_level--;
	this.loop_count.pop();
	var step = this.loop_step.pop();
	this.update_step_state(step, state);
};

Sequencer.prototype.enter_loop = function () {
	this.open_loop(this.step, 0);
	this.next(0.1);
};

// Marks Idle the steps up to this loop's next iteration; in its last iteration up
// to the enclosing loop's next one, or to the end.
Sequencer.prototype.reset_loop_content = function () {
	var depth = 0;
	for (var i = this.index + 1; i < this.sequence.length; i++) {
		var execute = this.sequence[i].execute;
		if (execute.indexOf("enter_loop(") === 0)
			depth++;
		else if (execute.indexOf("exit_loop(") === 0)
			depth--;
		else if (execute.indexOf("increment_loop(") === 0 && depth <= 0)
			break;
		var key = "" + this.sequence[i].step;
		if (this.step_states_defs[key] !== undefined)
			this.step_states[key] = "Idle";
	}
	this.next(0);
};

Sequencer.prototype.increment_loop = function (count) {
	if (this.loop_level >= 0) {
		this.loop_count[this.loop_level] = count;
		indigo_update_number_property(this.agent(), "LOOP_" + this.loop_level, { COUNT: count }, "Ok");
	}
	this.next(0.1);
};

Sequencer.prototype.exit_loop = function () {
	this.close_loop("Ok");
	this.next(0.1);
};

// ---- running

Sequencer.prototype.start = function (sequence, name, progress_total, exposure_total) {
	if (this.sequence !== null) {
		indigo_send_message("Other sequence is executed");
		return;
	}
	this.index = -1;
	this.step = 0;
	this.progress = 0;
	this.progress_total = progress_total;
	this.exposure_total = exposure_total;
	this.exposure = 0;
	this.paused = false;
	this.capturing_batch = false;
	this.skip_to_recovery_point = false;
	this.skip_to_resume_point = false;
	this.ignore_failure = false;
	this.flip_failure = null;
	this.altitude_poll = null;
	this.failure_handling = 0;
	this.publish_pause("Ok");
	this.publish_abort("Ok");
	this.publish_state("Busy");
	this.name = name;
	indigo_update_text_property(this.agent(), "SEQUENCE_NAME", { NAME: name }, "Ok");
	this.close_loops();
	this.sequence = sequence;
	this.step_states = {};
	this.step_states_defs = {};
	var highest = -1;
	for (var i = 0; i < sequence.length; i++) {
		var entry = sequence[i];
		if (entry.execute.indexOf("increment_loop(") === 0 || entry.execute.indexOf("exit_loop(") === 0)
			continue;
		if (entry.step > highest) {
			highest = entry.step;
			this.step_states["" + highest] = "Idle";
			this.step_states_defs["" + highest] = { label: "" + highest };
		}
	}
	indigo_redefine_light_property(this.agent(), "SEQUENCE_STEP_STATE", SEQUENCER_GROUP, "Step state", this.step_states,
		this.step_states_defs, "Ok");
	indigo_send_message("Sequence started");
	this.next(0.1);
};

Sequencer.prototype.skipping = function () {
	return this.skip_to_recovery_point || this.skip_to_resume_point;
};

// Advances index past the entries that a skip passes; returns the entry to run, or null.
Sequencer.prototype.advance = function () {
	var previous = this.index >= 0 && this.index < this.sequence.length ? this.sequence[this.index].step : -1;
	var passed = [];
	for (;;) {
		this.index++;
		if (this.index >= this.sequence.length)
			return null;
		var entry = this.sequence[this.index];
		var execute = entry.execute;
		if (!this.skipping())
			return entry;
		if (this.skip_to_recovery_point && execute.indexOf("recovery_point(") === 0)
			break;
		if (this.skip_to_resume_point && execute.indexOf("resume_point(") === 0)
			break;
		if (execute.indexOf("enter_loop(") === 0) {
			passed.push({ step: entry.step, count: 0 });
		} else if (execute.indexOf("increment_loop(") === 0) {
			if (passed.length > 0)
				passed[passed.length - 1].count = parseInt(execute.substring(15), 10);
		} else if (execute.indexOf("exit_loop(") === 0) {
			if (passed.length > 0)
				passed.pop();
			else
				this.close_loop(this.skip_to_recovery_point ? "Alert" : "Ok");
		}
		if (entry.step > previous)
			this.update_step_state(entry.step, "Idle");
	}
	// the point lies inside loops whose enter entries were passed: open them
	for (var i = 0; i < passed.length; i++) {
		this.open_loop(passed[i].step, passed[i].count);
		this.update_step_state(passed[i].step, "Busy");
	}
	return this.sequence[this.index];
};

Sequencer.prototype.finish = function () {
	this.progress = this.progress_total;
	this.exposure = this.exposure_total;
	this.sequence = null;
	this.drop_pause();
	if (this.skip_to_recovery_point)
		this.publish_state("Alert", "Sequence failed, no recovery point found");
	else if (this.skip_to_resume_point)
		this.publish_state("Ok", "Sequence finished, no resume point found");
	else
		this.publish_state("Ok", "Sequence finished");
	this.skip_to_recovery_point = false;
	this.skip_to_resume_point = false;
};

Sequencer.prototype.execute_next = function () {
	if (this.paused) {
		this.next(0.01);
		return;
	}
	if (this.flip_failure !== null && this.sequence !== null) {
		this.failure(this.flip_failure);
		return;
	}
	if (this.sequence === null)
		return;
	var entry = this.advance();
	if (entry === null) {
		this.finish();
		return;
	}
	this.step = entry.step;
	this.progress = entry.progress;
	this.exposure = entry.exposure;
	this.capturing_batch = false;
	indigo_log(entry.execute);
	this.publish_state("Busy");
	this.update_step_state(this.step, "Busy");
	try {
		eval("this." + entry.execute);
	} catch (error) {
		this.failure("Step failed: " + error);
	}
};

// ---- failures, abort, flips

Sequencer.prototype.failure = function (message) {
	if (this.flip_failure !== null) {
		message = this.flip_failure;
		this.flip_failure = null;
	}
	indigo_send_message(message);
	this.clear_wait();	// under every policy: the next step sets its own
	if (this.ignore_failure || this.failure_handling === 2) {
		this.ignore_failure = false;
		this.update_step_state(this.step, "Alert");
		this.next(0);
	} else if (this.failure_handling === 1) {
		this.skip_to_recovery_point = true;
		this.update_step_state(this.step, "Alert");
		this.next(0);
	} else {
		this.altitude_poll = null;
		this.sequence = null;
		this.timer_generation++;
		this.cancel_wait_timer();
		this.update_step_state(this.step, "Alert");
		this.drop_pause();
		this.publish_state("Alert", "Sequence failed");
	}
};

Sequencer.prototype.cancel_wait_timer = function () {
	if (this.wait_for_timer === null)
		return false;
	var handle = this.wait_for_timer;
	this.wait_for_timer = null;
	try {
		indigo_cancel_timer(handle);
	} catch (error) {
		indigo_log("Timer " + handle + " can't be cancelled");
		return false;
	}
	return true;
};

Sequencer.prototype.abort = function () {
	var running = this.sequence !== null;
	this.timer_generation++;
	this.flip_failure = null;
	this.clear_wait();
	this.altitude_poll = null;
	this.sequence = null;
	this.drop_pause();
	for (var role = 1; role <= 6; role++) {
		var device = this.devices[role];
		if (device.indexOf("Guider Agent") === 0) {
			var process = sequencer_property(device, "AGENT_START_PROCESS");
			if (indigo_devices[device] === undefined || indigo_devices[device] === null)
				continue;
			if (process !== null && process.items.GUIDING)
				continue;
			indigo_change_switch_property(device, "AGENT_ABORT_PROCESS", { ABORT: true });
		} else if (role === SOLVER_AGENT) {
			indigo_change_switch_property(this.loaded_solver_agent(), "AGENT_PLATESOLVER_ABORT", { ABORT: true });
		} else {
			indigo_change_switch_property(device, "AGENT_ABORT_PROCESS", { ABORT: true });
		}
	}
	this.cancel_wait_timer();
	if (running) {
		this.update_step_state(this.step, "Alert");
		this.publish_state("Alert", "Sequence aborted");
	}
	this.publish_abort("Ok");
};

Sequencer.prototype.flip_failed = function (message) {
	if (this.sequence === null || this.failure_handling === 0) {
		indigo_send_message(message);
		this.abort();
		return;
	}
	indigo_change_switch_property(this.devices[IMAGER_AGENT], "AGENT_ABORT_PROCESS", { ABORT: true });
	if (this.cancel_wait_timer()) {
		this.altitude_poll = null;
		this.failure(message);
	} else {
		this.flip_failure = message;
	}
};

Sequencer.prototype.loaded_solver_agent = function () {
	var agent = sequencer_loaded_solver_agent(this.devices[SOLVER_AGENT], this.devices[IMAGER_AGENT]);
	if (agent !== null)
		this.devices[SOLVER_AGENT] = agent;
	return this.devices[SOLVER_AGENT];
};

// ---- host callbacks

Sequencer.prototype.on_update = function (property) {
	var devices = this.devices;
	if (property.device === devices[IMAGER_AGENT] && property.name === "AGENT_PAUSE_PROCESS" &&
			property.state === "Busy" && property.items.PAUSE_AFTER_TRANSIT) {
		// a repeated report while a flip is under way must not restart it
		if (!indigo_flipper_active()) {
			indigo_flipper.devices = devices;
			indigo_flipper.start(this.use_solver);
		}
		return;
	}
	if (this.sequence === null)
		return;
	if (property.device === this.wait_for_device && property.name === this.wait_for_property) {
		indigo_log("wait_for '" + property.device + " -> " + property.name + "' -> " + property.state);
		if (property.state === "Alert") {
			this.clear_wait();
			this.failure(property.name + " reports alert");
		} else if (property.state === this.wait_for_property_state) {
			this.clear_wait();
			this.ignore_failure = false;
			var settle = property.device === devices[MOUNT_AGENT] && property.state === "Ok" &&
				(property.name === "AGENT_START_PROCESS" || property.name === "MOUNT_PARK" || property.name === "MOUNT_HOME");
			this.next_ok(settle ? 0.5 : 0);
		}
	} else if (this.capturing_batch && property.device === this.wait_for_device && property.name === "AGENT_IMAGER_STATS") {
		this.exposure = this.sequence[this.index].exposure + property.items.FRAME * this.batch_exposure - property.items.EXPOSURE;
		this.publish_state("Busy");
	}
};

Sequencer.prototype.on_change_property = function (property) {
	if (property.device !== this.agent())
		return;
	var items = property.items || {};
	if (property.name === "AGENT_ABORT_PROCESS") {
		this.on_abort_request(items);
	} else if (property.name === "AGENT_PAUSE_PROCESS") {
		this.on_pause_request(items);
	} else if (property.name === "SEQUENCE_RESET" && items.RESET === true) {
		this.reset();
	}
};

Sequencer.prototype.on_abort_request = function (items) {
	if (this.sequence === null) {
		this.publish_abort("Alert");
	} else if (items.ABORT === true) {
		this.publish_abort("Busy");
		var engine = this;
		indigo_set_timer(function () {
			// a request of a replaced engine does not abort the new one
			if (indigo_sequencer === engine)
				indigo_sequencer_abort_handler();
		}, 0);
	}
};

Sequencer.prototype.on_pause_request = function (items) {
	if (this.sequence === null) {
		this.paused = false;
		this.publish_pause("Alert");
		return;
	}
	if (items.PAUSE_WAIT === true && !this.paused) {
		if (this.capturing_batch)
			indigo_change_switch_property(this.devices[IMAGER_AGENT], "AGENT_PAUSE_PROCESS", { PAUSE_WAIT: true });
		this.paused = true;
		this.publish_pause("Busy");
		indigo_send_message("Sequence paused");
	} else if (items.PAUSE_WAIT === false && this.paused) {
		if (this.capturing_batch)
			indigo_change_switch_property(this.devices[IMAGER_AGENT], "AGENT_PAUSE_PROCESS", { PAUSE_WAIT: false });
		this.paused = false;
		this.publish_pause("Ok");
		indigo_send_message("Sequence resumed");
	}
};

Sequencer.prototype.reset = function () {
	this.step = -1;
	this.sequence_state = "Ok";
	indigo_update_number_property(this.agent(), "SEQUENCE_STATE", { STEP: -1 }, "Ok");
	this.drop_pause();
	this.publish_abort("Ok");
	this.close_loops();
	this.step_states = {};
	this.step_states_defs = {};
	indigo_redefine_light_property(this.agent(), "SEQUENCE_STEP_STATE", SEQUENCER_GROUP, "Step state", {}, {}, "Ok");
	indigo_update_switch_property(this.agent(), "SEQUENCE_RESET", { RESET: false }, "Ok");
};

// ---- property-change primitives

// Takes the one-shot allowances and a preset awaited property; a change that
// ends its step without waiting leaves no preset behind.
Sequencer.prototype.take_allowances = function () {
	var allow = { busy: this.allow_busy_state, same: this.allow_same_value, missing: this.allow_missing_property,
		awaited: this.wait_for_property };
	this.allow_busy_state = false;
	this.allow_same_value = false;
	this.allow_missing_property = false;
	this.wait_for_property = null;
	return allow;
};

Sequencer.prototype.set_wait = function (device, property_name, allow) {
	this.wait_for_device = device;
	this.wait_for_property = allow.awaited !== null ? allow.awaited : property_name;
};

Sequencer.prototype.set_switch = function (device, property_name, item, value, state) {
	var property = sequencer_property(device, property_name);
	var allow = this.take_allowances();
	if (property === null) {
		if (allow.missing)
			this.next_ok(0.1);
		else
			this.failure("Failed to set '" + property_name + "' on '" + device + "'");
		return;
	}
	if (property.state === "Busy" && !allow.busy) {
		this.failure("Failed to set '" + property.label + "', '" + device + "' is busy");
		return;
	}
	var name = null;
	if (property.items.hasOwnProperty(item)) {
		name = item;
	} else {
		for (var candidate in property.items) {
			var def = property.item_defs ? property.item_defs[candidate] : null;
			if (def && def.label === item) {
				name = candidate;
				break;
			}
		}
	}
	if (name === null) {
		this.failure("Failed to set non-existent option '" + item + "' for '" + device + " -> " + property.label + "'");
		return;
	}
	if (property.items[name] === value) {
		if (allow.same) {
			this.next_ok(0.1);
		} else {
			var label = property.item_defs && property.item_defs[name] ? property.item_defs[name].label : name;
			this.warning("'" + device + " -> " + property.label + " -> " + label + "' is already " +
				(value ? "selected" : "unselected"));
		}
		return;
	}
	this.set_wait(device, property_name, allow);
	this.wait_for_property_state = state === undefined || state === null ? "Ok" : state;
	var items = {};
	items[name] = value;
	indigo_change_switch_property(device, property_name, items);
};

Sequencer.prototype.select_switch = function (device, property, item, state) {
	this.set_switch(device, property, item, true, state);
};

Sequencer.prototype.deselect_switch = function (device, property, item, state) {
	this.set_switch(device, property, item, false, state);
};

Sequencer.prototype.change_values = function (device, property_name, items, send) {
	var property = sequencer_property(device, property_name);
	var allow = this.take_allowances();
	if (property === null) {
		if (allow.missing)
			this.next_ok(0.1);
		else
			this.failure("There is no " + property_name + " on " + device);
		return;
	}
	if (property.state === "Busy" && !allow.busy) {
		this.failure("Failed to set '" + property.label + "', '" + device + "' is busy");
		return;
	}
	var values = {};
	var count = 0;
	for (var name in items) {
		if (items[name] !== null && items[name] !== undefined) {
			values[name] = items[name];
			count++;
		}
	}
	if (count === 0) {
		this.next_ok(0.1);
		return;
	}
	this.set_wait(device, property_name, allow);
	send(device, property_name, values);
};

Sequencer.prototype.change_texts = function (device, property_name, items) {
	this.change_values(device, property_name, items, indigo_change_text_property);
};

Sequencer.prototype.change_numbers = function (device, property_name, items) {
	this.change_values(device, property_name, items, indigo_change_number_property);
};

Sequencer.prototype.warning = function (message) {
	if (this.verbose)
		indigo_send_message(message);
	this.next_ok(0);
};

// ---------------------------------------------------------------- operations

Sequencer.prototype.imager = function () {
	return this.devices[IMAGER_AGENT];
};

Sequencer.prototype.mount = function () {
	return this.devices[MOUNT_AGENT];
};

Sequencer.prototype.guider = function () {
	return this.devices[GUIDER_AGENT];
};

Sequencer.prototype.recovery_point = function (n) {
	if (this.skip_to_recovery_point) {
		this.skip_to_recovery_point = false;
		indigo_send_message("Recovered from failure at recovery point #" + n);
		this.next_ok(0);
	} else {
		this.update_step_state(this.step, "Idle");
		this.next(0);
	}
};

Sequencer.prototype.resume_point = function (n) {
	if (this.skip_to_resume_point) {
		this.skip_to_resume_point = false;
		indigo_send_message("Resumed from break at resume point #" + n);
		this.next_ok(0);
	} else {
		this.update_step_state(this.step, "Idle");
		this.next(0);
	}
};

Sequencer.prototype.set_verbose = function (value) {
	this.verbose = value;
	this.next_ok(0.1);
};

Sequencer.prototype.set_failure_handling = function (value) {
	this.failure_handling = value;
	this.next_ok(0);
};

Sequencer.prototype.set_use_solver = function (value) {
	this.use_solver = value;
	this.next_ok(0);
};

Sequencer.prototype.select_role = function (role, agent) {
	this.devices[role] = agent;
	this.next_ok(0);
};

Sequencer.prototype.select_imager_agent = function (agent) {
	this.select_role(IMAGER_AGENT, agent);
};

Sequencer.prototype.select_mount_agent = function (agent) {
	this.select_role(MOUNT_AGENT, agent);
};

Sequencer.prototype.select_guider_agent = function (agent) {
	this.select_role(GUIDER_AGENT, agent);
};

Sequencer.prototype.select_solver_agent = function (agent) {
	this.select_role(SOLVER_AGENT, agent);
};

Sequencer.prototype.send_message = function (message) {
	indigo_send_message(message);
	this.next_ok(0);
};

Sequencer.prototype.evaluate = function (code) {
	(new Function(code)).call(this);
	this.next_ok(0);
};

Sequencer.prototype.load_config = function (name) {
	this.select_switch(this.devices[CONFIGURATION_AGENT], "AGENT_CONFIG_LOAD", name);
};

Sequencer.prototype.load_driver = function (name) {
	this.select_switch("Server", "DRIVERS", name);
};

Sequencer.prototype.unload_driver = function (name) {
	this.deselect_switch("Server", "DRIVERS", name);
};

(function () {
	var selects = {
		select_imager_camera: [IMAGER_AGENT, "FILTER_CCD_LIST"],
		select_filter_wheel: [IMAGER_AGENT, "FILTER_WHEEL_LIST"],
		select_focuser: [IMAGER_AGENT, "FILTER_FOCUSER_LIST"],
		select_rotator: [MOUNT_AGENT, "FILTER_ROTATOR_LIST"],
		select_mount: [MOUNT_AGENT, "FILTER_MOUNT_LIST"],
		select_dome: [MOUNT_AGENT, "FILTER_DOME_LIST"],
		select_gps: [MOUNT_AGENT, "FILTER_GPS_LIST"],
		select_guider_camera: [GUIDER_AGENT, "FILTER_CCD_LIST"],
		select_guider: [GUIDER_AGENT, "FILTER_GUIDER_LIST"],
		select_frame_type: [IMAGER_AGENT, "CCD_FRAME_TYPE"],
		select_image_format: [IMAGER_AGENT, "CCD_IMAGE_FORMAT"],
		select_camera_mode: [IMAGER_AGENT, "CCD_MODE"],
		select_program: [IMAGER_AGENT, "DSLR_PROGRAM"],
		select_aperture: [IMAGER_AGENT, "DSLR_APERTURE"],
		select_shutter: [IMAGER_AGENT, "DSLR_SHUTTER"],
		select_iso: [IMAGER_AGENT, "DSLR_ISO"],
		select_cooler: [IMAGER_AGENT, "CCD_COOLER"],
		select_filter: [IMAGER_AGENT, "AGENT_WHEEL_FILTER"],
		set_focuser_mode: [IMAGER_AGENT, "FOCUSER_MODE"]
	};
	function select_operation(role, property) {
		return function (item) {
			this.select_switch(this.devices[role], property, item);
		};
	}
	for (var name in selects)
		Sequencer.prototype[name] = select_operation(selects[name][0], selects[name][1]);
})();

Sequencer.prototype.set_temperature = function (temperature) {
	this.allow_busy_state = true;
	this.change_numbers(this.imager(), "CCD_TEMPERATURE", { TEMPERATURE: temperature });
};

Sequencer.prototype.set_frame = function (left, top, width, height) {
	this.change_numbers(this.imager(), "CCD_FRAME", { LEFT: left, TOP: top, WIDTH: width, HEIGHT: height });
};

Sequencer.prototype.reset_frame = function () {
	this.change_numbers(this.imager(), "CCD_FRAME", { LEFT: 0, TOP: 0, WIDTH: 100000, HEIGHT: 100000 });
};

Sequencer.prototype.set_gain = function (value) {
	this.change_numbers(this.imager(), "CCD_GAIN", { GAIN: value });
};

Sequencer.prototype.set_offset = function (value) {
	this.change_numbers(this.imager(), "CCD_OFFSET", { OFFSET: value });
};

Sequencer.prototype.set_gamma = function (value) {
	this.change_numbers(this.imager(), "CCD_GAMMA", { GAMMA: value });
};

Sequencer.prototype.set_fits_header = function (keyword, value) {
	this.change_texts(this.imager(), "CCD_SET_FITS_HEADER", { KEYWORD: keyword, VALUE: value });
};

Sequencer.prototype.remove_fits_header = function (keyword) {
	this.change_texts(this.imager(), "CCD_REMOVE_FITS_HEADER", { KEYWORD: keyword });
};

Sequencer.prototype.set_local_mode = function (directory, prefix, object) {
	this.change_texts(this.imager(), "CCD_LOCAL_MODE", { DIR: directory, PREFIX: prefix, OBJECT: object });
};

Sequencer.prototype.set_imager_feature = function (name, value) {
	this.set_switch(this.imager(), "AGENT_PROCESS_FEATURES", name, value);
};

Sequencer.prototype.set_pause_after_transit = function (time) {
	this.change_numbers(this.imager(), "AGENT_IMAGER_BATCH", { PAUSE_AFTER_TRANSIT: time });
};

Sequencer.prototype.set_imager_dithering = function (skip_frames) {
	this.change_numbers(this.imager(), "AGENT_IMAGER_BATCH", { FRAMES_TO_SKIP_BEFORE_DITHER: skip_frames });
};

Sequencer.prototype.set_guider_dithering = function (amount, time_limit) {
	this.change_numbers(this.guider(), "AGENT_GUIDER_SETTINGS",
		{ DITHERING_MAX_AMOUNT: amount, DITHERING_SETTLE_TIME_LIMIT: time_limit });
};

Sequencer.prototype.set_batch = function (count, exposure) {
	this.batch_exposure = exposure;
	this.change_numbers(this.imager(), "AGENT_IMAGER_BATCH", { COUNT: count, EXPOSURE: exposure });
};

Sequencer.prototype.save_batch = function () {
	var property = indigo_devices[this.imager()].AGENT_IMAGER_BATCH;
	if (property === undefined || property === null) {
		this.failure("Can't save batch");
		return;
	}
	this.saved_batch = {};
	for (var name in property.items)
		this.saved_batch[name] = property.items[name];
	this.next_ok(0);
};

Sequencer.prototype.restore_batch = function () {
	if (this.saved_batch === undefined) {
		this.next_ok(0.1);
		return;
	}
	this.change_numbers(this.imager(), "AGENT_IMAGER_BATCH", this.saved_batch);
};

Sequencer.prototype.set_upload_mode = function (mode) {
	this.allow_same_value = true;
	this.select_switch(this.imager(), "CCD_UPLOAD_MODE", mode);
};

Sequencer.prototype.start_imager_process = function (name, state) {
	this.select_switch(this.imager(), "AGENT_START_PROCESS", name, state);
};

Sequencer.prototype.capture_batch = function () {
	this.capturing_batch = true;
	this.select_switch(this.imager(), "AGENT_START_PROCESS", "EXPOSURE");
};

Sequencer.prototype.focus = function (ignore_failure) {
	this.ignore_failure = ignore_failure;
	this.select_switch(this.imager(), "AGENT_START_PROCESS", "FOCUSING");
};

// Aborts the process of a role's agent when it runs and waits until it has stopped.
Sequencer.prototype.stop_process = function (device) {
	var process = indigo_devices[device].AGENT_START_PROCESS;
	if (process === undefined || process === null) {
		this.failure("There is no AGENT_START_PROCESS on " + device);
	} else if (process.state === "Busy") {
		this.wait_for_property = "AGENT_START_PROCESS";
		this.select_switch(device, "AGENT_ABORT_PROCESS", "ABORT");
	} else {
		this.next_ok(0);
	}
};

Sequencer.prototype.stop_preview = function () {
	this.stop_process(this.imager());
};

Sequencer.prototype.stop_guiding = function () {
	this.stop_process(this.guider());
};

Sequencer.prototype.set_focuser_goto = function () {
	this.allow_same_value = true;
	this.allow_missing_property = true;
	this.select_switch(this.imager(), "FOCUSER_ON_POSITION_SET", "GOTO");
};

Sequencer.prototype.set_focuser_position = function (position) {
	this.change_numbers(this.imager(), "FOCUSER_POSITION", { POSITION: position });
};

Sequencer.prototype.set_coordinates = function (ra, dec) {
	this.change_numbers(this.mount(), "AGENT_MOUNT_EQUATORIAL_COORDINATES", { RA: ra, DEC: dec });
};

Sequencer.prototype.start_mount_process = function (name) {
	this.select_switch(this.mount(), "AGENT_START_PROCESS", name);
};

Sequencer.prototype.set_dome_goto = function () {
	this.allow_same_value = true;
	this.allow_missing_property = true;
	this.select_switch(this.mount(), "DOME_ON_COORDINATES_SET", "GOTO");
};

Sequencer.prototype.dome_slew = function (az) {
	this.change_numbers(this.mount(), "DOME_HORIZONTAL_COORDINATES", { AZ: az });
};

Sequencer.prototype.set_mount_feature = function (name, value) {
	this.set_switch(this.mount(), "AGENT_PROCESS_FEATURES", name, value);
};

Sequencer.prototype.wait_for_gps = function () {
	var property = indigo_devices[this.mount()].GPS_GEOGRAPHIC_COORDINATES;
	if (property === undefined || property === null) {
		this.failure("Can't wait for GPS");
	} else if (property.state === "Busy") {
		indigo_send_message("Waiting for GPS");
		this.wait_for_device = this.mount();
		this.wait_for_property = "GPS_GEOGRAPHIC_COORDINATES";
		this.wait_for_property_state = "Ok";
	} else {
		this.next_ok(0);
	}
};

Sequencer.prototype.set_rotator_goto = function () {
	this.allow_same_value = true;
	this.allow_missing_property = true;
	this.select_switch(this.mount(), "ROTATOR_ON_POSITION_SET", "GOTO");
};

Sequencer.prototype.set_rotator_angle = function (angle) {
	this.change_numbers(this.mount(), "ROTATOR_POSITION", { POSITION: angle });
};

Sequencer.prototype.set_guider_exposure = function (exposure) {
	this.change_numbers(this.guider(), "AGENT_GUIDER_SETTINGS", { EXPOSURE: exposure });
};

Sequencer.prototype.set_guider_calibration_step = function (step) {
	this.change_numbers(this.guider(), "AGENT_GUIDER_SETTINGS", { STEP0: step });
};

Sequencer.prototype.start_guider_process = function (name, state) {
	this.select_switch(this.guider(), "AGENT_START_PROCESS", name, state);
};

Sequencer.prototype.start_guiding = function () {
	this.allow_busy_state = true;
	this.select_switch(this.guider(), "AGENT_START_PROCESS", "GUIDING", "Busy");
};

Sequencer.prototype.set_solver_exposure = function (exposure) {
	this.change_numbers(this.loaded_solver_agent(), "AGENT_PLATESOLVER_EXPOSURE", { EXPOSURE: exposure });
};

Sequencer.prototype.set_solver_filter = function (filter) {
	this.select_switch(this.loaded_solver_agent(), "AGENT_PLATESOLVER_FILTER", "" + filter === "0" ? "CURRENT" : filter);
};

Sequencer.prototype.set_solver_target = function (ra, dec) {
	this.change_numbers(this.loaded_solver_agent(), "AGENT_PLATESOLVER_GOTO_SETTINGS", { RA: ra, DEC: dec });
};

Sequencer.prototype.start_astrometry_process = function (name) {
	this.select_switch(this.loaded_solver_agent(), "AGENT_START_PROCESS", name);
};

// ---- time and sky

Sequencer.prototype.wait = function (delay, until) {
	var handle = indigo_sequencer_set_step_timer(indigo_sequencer_next_ok_handler, delay);
	var utc = indigo_delay_to_utc(delay);
	if (handle >= 0) {
		this.wait_for_timer = handle;
		indigo_send_message("Suspended " + (until ? "until " + utc + " UTC" : "for " + delay + "s"));
	} else {
		this.failure("Can't schedule timer " + (until ? "at " + utc + " UTC" : "in " + delay + "s"));
	}
};

Sequencer.prototype.wait_until_delay = function (delay) {
	if (delay <= 0) {
		indigo_send_message("Target time has passed");
		this.next_ok(0);
	} else {
		this.wait(delay, true);
	}
};

Sequencer.prototype.wait_until_utc = function (time) {
	this.wait_until_delay(indigo_utc_to_delay(time));
};

Sequencer.prototype.wait_until_time = function (time) {
	this.wait_until_delay(indigo_time_to_delay(time));
};

// Begins a skip to the next resume point.
Sequencer.prototype.break_to_resume_point = function (message) {
	this.skip_to_resume_point = true;
	indigo_send_message(message);
	this.update_step_state(this.step, "Alert");
	this.next(0);
};

Sequencer.prototype.break_at = function (time) {
	if (indigo_time_to_delay(time) === 0)
		this.break_to_resume_point("Break executed");
	else
		this.next_ok(0);
};

Sequencer.prototype.break_at_ha = function (limit) {
	var coordinates = sequencer_property(this.mount(), "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY");
	if (coordinates === null) {
		this.next_ok(0);
		return;
	}
	var ha = coordinates.items.HA;
	limit = (limit + 24) % 24;
	var past = Math.abs(ha - limit) < 12 ? ha > limit : ha < limit;
	if (past)
		this.break_to_resume_point("Break executed: HA " + ha.toFixed(3) + " past limit " + limit.toFixed(3));
	else
		this.next_ok(0);
};

Sequencer.prototype.site = function () {
	var coordinates = sequencer_property(this.mount(), "GEOGRAPHIC_COORDINATES");
	if (coordinates === null)
		return { latitude: 0, longitude: 0 };
	return { latitude: coordinates.items.LATITUDE, longitude: coordinates.items.LONGITUDE };
};

// Polls altitude() every 60 s until done(altitude) holds.
Sequencer.prototype.altitude_wait = function (altitude, done, texts) {
	var engine = this;
	var now = altitude();
	if (done(now)) {
		indigo_send_message(texts.already(now));
		this.next_ok(0);
		return;
	}
	indigo_send_message(texts.waiting(now));
	this.altitude_poll = function () {
		var current = altitude();
		if (done(current)) {
			engine.altitude_poll = null;
			engine.next_ok(0);
		} else {
			indigo_send_message(texts.poll(current));
			engine.wait_for_timer = indigo_sequencer_set_step_timer(indigo_sequencer_altitude_poll_handler, 60);
		}
	};
	this.wait_for_timer = indigo_sequencer_set_step_timer(indigo_sequencer_altitude_poll_handler, 60);
};

Sequencer.prototype.wait_until_solar_altitude_below = function (limit) {
	var site = this.site();
	this.altitude_wait(function () {
		return indigo_solar_altitude(site.latitude, site.longitude);
	}, function (altitude) {
		return altitude < limit;
	}, {
		already: function (a) { return "Solar altitude " + a.toFixed(1) + "° is already below " + limit + "°"; },
		waiting: function (a) { return "Waiting for solar altitude to drop below " + limit + "° (currently " + a.toFixed(1) + "°)"; },
		poll: function (a) { return "Solar altitude " + a.toFixed(1) + "°, waiting for < " + limit + "°"; }
	});
};

Sequencer.prototype.wait_until_target_altitude_above = function (ra, dec, limit) {
	var site = this.site();
	this.altitude_wait(function () {
		return indigo_target_altitude(ra, dec, site.latitude, site.longitude);
	}, function (altitude) {
		return altitude > limit;
	}, {
		already: function (a) { return "Target altitude " + a.toFixed(1) + "° is already above " + limit + "°"; },
		waiting: function (a) { return "Waiting for target altitude to rise above " + limit + "° (currently " + a.toFixed(1) + "°)"; },
		poll: function (a) { return "Target altitude " + a.toFixed(1) + "°, waiting for > " + limit + "°"; }
	});
};

Sequencer.prototype.break_if_solar_altitude_above = function (limit) {
	var site = this.site();
	var altitude = indigo_solar_altitude(site.latitude, site.longitude);
	if (altitude > limit)
		this.break_to_resume_point("Break executed: solar altitude " + altitude.toFixed(1) + "° above " + limit + "°");
	else
		this.next_ok(0);
};

Sequencer.prototype.break_if_target_altitude_below = function (ra, dec, limit) {
	var site = this.site();
	var altitude = indigo_target_altitude(ra, dec, site.latitude, site.longitude);
	if (altitude < limit)
		this.break_to_resume_point("Break executed: target altitude " + altitude.toFixed(1) + "° below " + limit + "°");
	else
		this.next_ok(0);
};

// ---------------------------------------------------------------- meridian flip

function Flipper() {
	this.devices = sequencer_default_devices();
	this.waiting_for_transit = false;
	this.waiting_for_slew = false;
	this.waiting_for_sync_and_center = false;
	this.waiting_for_guiding = false;
	this.waiting_for_settle_down = false;
	this.resume_guiding = false;
	this.resume_ha_limit = false;
	this.use_solver = false;
	this.state = "Ok";
}

// True while any flipper follows a flip.
function indigo_flipper_active() {
	var handler = indigo_event_handlers.indigo_flipper;
	return handler !== undefined && handler !== null;
}

Flipper.prototype.items = function () {
	return {
		WAITING_FOR_TRANSIT: this.waiting_for_transit, WAITING_FOR_SLEW: this.waiting_for_slew,
		WAITING_FOR_SYNC_AND_CENTER: this.waiting_for_sync_and_center, WAITING_FOR_GUIDING: this.waiting_for_guiding,
		WAITING_FOR_SETTLE_DOWN: this.waiting_for_settle_down, RESUME_GUIDING: this.resume_guiding,
		USE_SOLVER: this.use_solver
	};
};

Flipper.prototype.define = function () {
	indigo_define_switch_property(this.devices[SCRIPTING_AGENT], "FLIPPER_STATE", SEQUENCER_GROUP, "Flipper state",
		this.items(), {
			WAITING_FOR_TRANSIT: { label: "Waiting for transit" }, WAITING_FOR_SLEW: { label: "Waiting for slew" },
			WAITING_FOR_SYNC_AND_CENTER: { label: "Waiting for sync & center" },
			WAITING_FOR_GUIDING: { label: "Waiting for guiding" },
			WAITING_FOR_SETTLE_DOWN: { label: "Waiting for settle down" },
			RESUME_GUIDING: { label: "Resume guiding" }, USE_SOLVER: { label: "Use solver" }
		}, this.state, "RO", "AnyOfMany");
};

Flipper.prototype.publish = function (state) {
	this.state = state;
	indigo_update_switch_property(this.devices[SCRIPTING_AGENT], "FLIPPER_STATE", this.items(), state);
};

Flipper.prototype.stage = function () {
	if (this.waiting_for_transit)
		return "waiting_for_transit";
	if (this.waiting_for_slew)
		return "waiting_for_slew";
	if (this.waiting_for_sync_and_center)
		return "waiting_for_sync_and_center";
	if (this.waiting_for_guiding)
		return "waiting_for_guiding";
	if (this.waiting_for_settle_down)
		return "waiting_for_settle_down";
	return "idle";
};

Flipper.prototype.start = function (use_solver) {
	this.use_solver = use_solver;
	indigo_event_handlers.indigo_flipper = this;
	this.waiting_for_transit = false;
	this.waiting_for_slew = false;
	this.waiting_for_sync_and_center = false;
	this.waiting_for_guiding = false;
	this.waiting_for_settle_down = false;
	indigo_send_message("Meridian flip waits for transit");
	indigo_log("use_solver = " + use_solver);
	this.waiting_for_transit = true;
	this.publish("Busy");
};

Flipper.prototype.unregister = function () {
	if (indigo_event_handlers.indigo_flipper === this)
		delete indigo_event_handlers.indigo_flipper;
	if (this.resume_ha_limit)
		indigo_change_switch_property(this.devices[MOUNT_AGENT], "AGENT_PROCESS_FEATURES", { ENABLE_HA_LIMIT: true });
};

Flipper.prototype.fail = function (message) {
	this.unregister();
	this.publish("Alert");
	indigo_sequencer.flip_failed(message);
};

Flipper.prototype.finish = function () {
	this.unregister();
	indigo_change_switch_property(this.devices[IMAGER_AGENT], "AGENT_PAUSE_PROCESS", { PAUSE_AFTER_TRANSIT: false });
	this.publish("Ok");
	indigo_send_message("Meridian flip finished");
};

Flipper.prototype.begin_flip = function () {
	var devices = this.devices;
	this.waiting_for_transit = false;
	indigo_send_message("Meridian flip started");
	var guiding = sequencer_property(devices[GUIDER_AGENT], "AGENT_START_PROCESS");
	this.resume_guiding = guiding !== null && (guiding.items.CALIBRATION_AND_GUIDING === true || guiding.items.GUIDING === true);
	indigo_log("resume_guiding = " + this.resume_guiding);
	var features = sequencer_property(devices[MOUNT_AGENT], "AGENT_PROCESS_FEATURES");
	this.resume_ha_limit = features !== null && features.items.ENABLE_HA_LIMIT === true;
	if (this.resume_ha_limit)
		indigo_change_switch_property(devices[MOUNT_AGENT], "AGENT_PROCESS_FEATURES", { ENABLE_HA_LIMIT: false });
	indigo_log("resume_ha_limit = " + this.resume_ha_limit);
	this.waiting_for_slew = true;
	indigo_change_switch_property(devices[MOUNT_AGENT], "AGENT_START_PROCESS", { SLEW: true });
	this.publish("Busy");
};

Flipper.prototype.restart_guiding = function () {
	this.waiting_for_guiding = true;
	indigo_change_switch_property(this.devices[GUIDER_AGENT], "AGENT_START_PROCESS", { GUIDING: true });
	this.publish("Busy");
};

Flipper.prototype.slew_done = function () {
	var devices = this.devices;
	this.waiting_for_slew = false;
	if (this.use_solver) {
		var solver = sequencer_loaded_solver_agent(devices[SOLVER_AGENT], devices[IMAGER_AGENT]);
		if (solver === null) {
			this.fail("Meridian flip failed (no solver agent is loaded)");
			return;
		}
		devices[SOLVER_AGENT] = solver;
		this.waiting_for_sync_and_center = true;
		indigo_change_switch_property(solver, "AGENT_START_PROCESS", { CENTER: true });
		this.publish("Busy");
	} else if (this.resume_guiding) {
		this.restart_guiding();
	} else {
		this.finish();
	}
};

Flipper.prototype.on_update = function (property) {
	var devices = this.devices;
	var device = property.device, name = property.name, state = property.state;
	indigo_log(this.stage() + " " + name + " -> " + state);
	if (this.waiting_for_transit) {
		if (device === devices[MOUNT_AGENT] && name === "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY" &&
				property.items.FLIP_REQUIRED == 1)
			this.begin_flip();
	} else if (this.waiting_for_slew) {
		if (device === devices[MOUNT_AGENT] && name === "AGENT_START_PROCESS") {
			if (state === "Alert")
				this.fail("Meridian flip failed (due to slew failure)");
			else if (state === "Ok")
				this.slew_done();
		}
	} else if (this.waiting_for_sync_and_center) {
		if (device === devices[SOLVER_AGENT] && name === "AGENT_START_PROCESS") {
			if (state === "Alert") {
				this.fail("Meridian flip failed (due to sync & center failure)");
			} else if (state === "Ok") {
				this.waiting_for_sync_and_center = false;
				if (this.resume_guiding)
					this.restart_guiding();
				else
					this.finish();
			}
		}
	} else if (this.waiting_for_guiding) {
		if (device === devices[GUIDER_AGENT] && name === "AGENT_START_PROCESS") {
			if (state === "Alert") {
				this.fail("Meridian flip failed (due to guiding failure)");
			} else if (state === "Busy") {
				this.waiting_for_guiding = false;
				indigo_send_message("Settling down...");
				this.waiting_for_settle_down = true;
				this.publish("Busy");
			}
		}
	} else if (this.waiting_for_settle_down) {
		if (device === devices[GUIDER_AGENT] && name === "AGENT_GUIDER_STATS" && property.items.FRAME > 3) {
			this.waiting_for_settle_down = false;
			this.finish();
		}
	}
};

// ---------------------------------------------------------------- installation

var indigo_flipper = new Flipper();
var indigo_sequencer = new Sequencer();

(function () {
	var previous = indigo_event_handlers.indigo_sequencer;
	if (previous === undefined || previous === null)
		indigo_send_message("Sequencer installed");
	for (var i = 0; i < 10; i++)
		indigo_delete_property("Scripting Agent", "LOOP_" + i);
	indigo_event_handlers.indigo_sequencer = indigo_sequencer;
	indigo_enumerate_properties();
})();
