// The observatory's script engine: one Duktape heap per Scripting Agent,
// loaded by agents_scripting.py through ctypes. It only runs texts and calls
// global functions with one text argument; the host globals the scripts see
// are written in JavaScript (script_host.js), so this file knows nothing of
// INDIGO. One caller at a time: the agent runs every entry on its own thread.
#include <duktape.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct script_host {
	duk_context *ctx = nullptr;
	std::string result;
};

void fatal_handler(void *, const char *message) {
	fprintf(stderr, "zel_observatory script engine: fatal error: %s\n", message ? message : "");
	abort();
}

}

extern "C" {

void *zel_script_host_new(void) {
	script_host *h = new script_host;
	h->ctx = duk_create_heap(nullptr, nullptr, nullptr, h, fatal_handler);
	if (!h->ctx) {
		delete h;
		return nullptr;
	}
	return h;
}

void zel_script_host_free(void *handle) {
	script_host *h = static_cast<script_host *>(handle);
	if (!h)
		return;
	duk_destroy_heap(h->ctx);
	delete h;
}

// Runs text as a program named name; "" when it ran, else "error: " and why.
const char *zel_script_host_run(void *handle, const char *text, const char *name) {
	script_host *h = static_cast<script_host *>(handle);
	if (!h || !text)
		return "error: no engine";
	duk_context *ctx = h->ctx;
	duk_push_string(ctx, name ? name : "script");
	if (duk_pcompile_string_filename(ctx, 0, text) != 0 || duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS)
		h->result = std::string("error: ") + duk_safe_to_string(ctx, -1);
	else
		h->result.clear();
	duk_pop(ctx);
	return h->result.c_str();
}

// Calls the global function with one text argument; its result as text
// ("" for undefined), or "error: " and why.
const char *zel_script_host_call(void *handle, const char *function, const char *argument) {
	script_host *h = static_cast<script_host *>(handle);
	if (!h || !function)
		return "error: no engine";
	duk_context *ctx = h->ctx;
	if (!duk_get_global_string(ctx, function) || !duk_is_callable(ctx, -1)) {
		duk_pop(ctx);
		h->result = std::string("error: no function ") + function;
		return h->result.c_str();
	}
	duk_push_string(ctx, argument ? argument : "");
	if (duk_pcall(ctx, 1) != DUK_EXEC_SUCCESS)
		h->result = std::string("error: ") + duk_safe_to_string(ctx, -1);
	else
		h->result = duk_is_undefined(ctx, -1) ? std::string() : std::string(duk_safe_to_string(ctx, -1));
	duk_pop(ctx);
	return h->result.c_str();
}

}
