// Host globals of the observatory's Scripting Agent (ECMAScript 5.1): what
// the sequencer library calls. Everything a script asks of the server goes
// into an outbox that the agent (agents_scripting.py) takes after each entry;
// the agent feeds property values, updates, client requests, timer firings
// and the simulated time back through the __ functions below.

var indigo_devices = {};
var indigo_event_handlers = {};

var __outbox = [];
var __now = 0;
var __timers = {};
var __next_timer = 0;
var __firing = -1;

function __out(entry) {
	__outbox.push(entry);
}

function __take() {
	var text = JSON.stringify(__outbox);
	__outbox = [];
	return text;
}

function __set_now(text) {
	__now = parseFloat(text);
}

function __store(property) {
	var device = indigo_devices[property.device];
	if (device === undefined)
		device = indigo_devices[property.device] = {};
	device[property.name] = property;
}

function __set_property(text) {
	__store(JSON.parse(text));
}

function __remove(text) {
	var what = JSON.parse(text);
	if (!what.name)
		delete indigo_devices[what.device];
	else if (indigo_devices[what.device] !== undefined)
		delete indigo_devices[what.device][what.name];
}

// Calls method of every handler, on a copy of the list; a handler's error is
// reported, the others still run.
function __dispatch(method, argument) {
	var list = [];
	for (var name in indigo_event_handlers)
		list.push(indigo_event_handlers[name]);
	for (var i = 0; i < list.length; i++) {
		var handler = list[i];
		if (handler !== null && typeof handler === "object" && typeof handler[method] === "function") {
			try {
				handler[method](argument);
			} catch (error) {
				__out({ op: "error", text: method + ": " + error });
			}
		}
	}
}

function __update(text) {
	var property = JSON.parse(text);
	__store(property);
	__dispatch("on_update", JSON.parse(text));
}

function __change(text) {
	__dispatch("on_change_property", JSON.parse(text));
}

function __enumerate(text) {
	__dispatch("on_enumerate_properties", JSON.parse(text));
}

function __fire(text) {
	var handle = parseInt(text, 10);
	var callback = __timers[handle];
	if (callback === undefined)
		return;
	delete __timers[handle];
	__firing = handle;
	try {
		callback();
	} catch (error) {
		__out({ op: "error", text: "timer: " + error });
	} finally {
		__firing = -1;
	}
}

function indigo_send_message(text) {
	__out({ op: "message", text: "" + text });
}

function indigo_log(text) {
	__out({ op: "log", text: "" + text });
}

function __define(kind, redefine, a) {
	__out({ op: "define", kind: kind, redefine: redefine, device: "" + a[0], name: "" + a[1], group: "" + a[2], label: "" + a[3],
		items: a[4] || {}, defs: a[5] || {}, state: "" + a[6], perm: kind === "light" ? "RO" : "" + a[7],
		rule: kind === "switch" ? "" + a[8] : "" });
}

function indigo_define_text_property() { __define("text", false, arguments); }
function indigo_define_number_property() { __define("number", false, arguments); }
function indigo_define_switch_property() { __define("switch", false, arguments); }
function indigo_define_light_property() { __define("light", false, arguments); }
function indigo_redefine_light_property() { __define("light", true, arguments); }

function __update_own(kind, a) {
	__out({ op: "update", kind: kind, device: "" + a[0], name: "" + a[1], items: a[2] || {}, state: "" + a[3],
		message: typeof a[4] === "string" ? a[4] : "" });
}

function indigo_update_text_property() { __update_own("text", arguments); }
function indigo_update_number_property() { __update_own("number", arguments); }
function indigo_update_switch_property() { __update_own("switch", arguments); }
function indigo_update_light_property() { __update_own("light", arguments); }

function indigo_delete_property(device, name) {
	__out({ op: "delete", device: "" + device, name: "" + name });
}

function indigo_enumerate_properties() {
	__dispatch("on_enumerate_properties", { device: null, name: null });
}

function __change_request(kind, device, name, items) {
	__out({ op: "change", kind: kind, device: "" + device, name: "" + name, items: items || {} });
}

function indigo_change_switch_property(device, name, items) { __change_request("switch", device, name, items); }
function indigo_change_number_property(device, name, items) { __change_request("number", device, name, items); }
function indigo_change_text_property(device, name, items) { __change_request("text", device, name, items); }

function indigo_set_timer(callback, delay) {
	if (typeof callback !== "function")
		return -1;
	var handle = __next_timer++;
	__timers[handle] = callback;
	var seconds = +delay;
	__out({ op: "set_timer", handle: handle, delay: seconds > 0 ? seconds : 0 });
	return handle;
}

function indigo_cancel_timer(handle) {
	if (handle === __firing)
		throw new Error("timer " + handle + " is firing");
	if (__timers[handle] === undefined)
		return false;
	delete __timers[handle];
	__out({ op: "cancel_timer", handle: handle });
	return true;
}

// "YYYY-MM-DD hh:mm:ss" (or with "T") as seconds since the epoch, UTC.
function __parse_utc(text) {
	var m = /^\s*(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})/.exec("" + text);
	if (m === null)
		return NaN;
	return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) / 1000;
}

function indigo_utc_to_delay(text) { return __parse_utc(text) - __now; }
function indigo_utc_to_time(text) { return __parse_utc(text); }

function indigo_time_to_delay(time) {
	var delay = time - __now;
	return delay > 0 ? delay : 0;
}

function indigo_delay_to_utc(seconds) {
	return new Date((__now + (+seconds)) * 1000).toISOString().substring(0, 19);
}

// Sexagesimal text ("-5:23:28", "5 35 17.3") or a decimal number; NaN otherwise.
function indigo_stod(text) {
	var s = ("" + text).replace(/^\s+|\s+$/g, "");
	var negative = s.charAt(0) === "-";
	if (negative || s.charAt(0) === "+")
		s = s.substring(1);
	var parts = s.split(/[:\s]+/);
	var value = 0, scale = 1, read = 0;
	for (var i = 0; i < parts.length && read < 3; i++) {
		if (parts[i] === "")
			continue;
		var x = parseFloat(parts[i]);
		if (isNaN(x))
			return NaN;
		value += x / scale;
		scale *= 60;
		read++;
	}
	if (read === 0)
		return NaN;
	return negative ? -value : value;
}

function __radians(d) { return d * Math.PI / 180; }
function __degrees(r) { return r * 180 / Math.PI; }

// Altitude of a point (RA and Dec in degrees) now, for a site.
function __altitude(ra, dec, latitude, longitude) {
	var days = __now / 86400 - 10957.5;
	var lst = (280.46061837 + 360.98564736629 * days + longitude) % 360;
	var ha = __radians(lst - ra), phi = __radians(latitude), delta = __radians(dec);
	return __degrees(Math.asin(Math.sin(phi) * Math.sin(delta) + Math.cos(phi) * Math.cos(delta) * Math.cos(ha)));
}

// The Sun's altitude now (low-precision solar position, about 0.01°).
function indigo_solar_altitude(latitude, longitude) {
	var days = __now / 86400 - 10957.5;
	var g = __radians(357.529 + 0.98560028 * days);
	var q = 280.459 + 0.98564736 * days;
	var l = __radians(q + 1.915 * Math.sin(g) + 0.020 * Math.sin(2 * g));
	var e = __radians(23.439 - 0.00000036 * days);
	var ra = __degrees(Math.atan2(Math.cos(e) * Math.sin(l), Math.cos(l)));
	var dec = __degrees(Math.asin(Math.sin(e) * Math.sin(l)));
	return __altitude(ra, dec, latitude, longitude);
}

function indigo_target_altitude(ra, dec, latitude, longitude) {
	return __altitude(ra * 15, dec, latitude, longitude);
}

// ES2015 and later built-ins and Duktape's own extras go: scripts get ES5.1.
(function (global) {
	var globals = ["Symbol", "Proxy", "Reflect", "Promise", "Map", "Set", "WeakMap", "WeakSet", "ArrayBuffer",
		"DataView", "Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array", "Uint16Array", "Int32Array",
		"Uint32Array", "Float32Array", "Float64Array", "TextEncoder", "TextDecoder", "performance", "globalThis",
		"Duktape", "CBOR", "print", "alert"];
	var members = {
		Object: ["assign", "is", "setPrototypeOf", "getOwnPropertySymbols", "entries", "values", "fromEntries"],
		Array: ["from", "of"],
		String: ["fromCodePoint", "raw"],
		Number: ["isFinite", "isInteger", "isNaN", "isSafeInteger", "EPSILON", "MAX_SAFE_INTEGER", "MIN_SAFE_INTEGER",
			"parseFloat", "parseInt"]
	};
	var owners = { Object: Object, Array: Array, String: String, Number: Number };
	for (var owner in members)
		for (var i = 0; i < members[owner].length; i++)
			delete owners[owner][members[owner][i]];
	var prototypes = [[Array.prototype, ["find", "findIndex", "fill", "copyWithin", "entries", "keys", "values", "includes"]],
		[String.prototype, ["startsWith", "endsWith", "includes", "repeat", "codePointAt", "normalize", "padStart", "padEnd"]]];
	for (var p = 0; p < prototypes.length; p++)
		for (var j = 0; j < prototypes[p][1].length; j++)
			delete prototypes[p][0][prototypes[p][1][j]];
	for (var k = 0; k < globals.length; k++)
		delete global[globals[k]];
})(this);
