// Message-log texts and widget-state style sheets.
#include "log_text.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

// Case-blind substring test.
static bool contains(const char *text, const char *word) {
	return strcasestr(text, word) != nullptr;
}

// The state picks the colour first: state 2 gets its own colour and a warning sound only when the
// text says "warn", and state 3 always sounds the error. Any other state falls to keyword tests,
// where "fail" or "error" wins over "warn". For example, state 1 with "Exposure failed" gets the
// state-3 colour and LOG_SOUND_ERROR.
log_style log_line_style(const char *message, int state, int sound_level) {
	static const log_style white = { 255, 255, 255, LOG_SOUND_NONE };
	log_style style = white;
	log_sound sound = LOG_SOUND_NONE;
	if (state == 2) {
		style = { 255, 165, 0, LOG_SOUND_NONE };
		if (contains(message, "warn"))
			sound = LOG_SOUND_WARNING;
	} else if (state == 3) {
		style = { 224, 0, 0, LOG_SOUND_NONE };
		sound = LOG_SOUND_ERROR;
	} else if (contains(message, "fail") || (contains(message, "error") && !strstr(message, "Polar error:") && !contains(message, "adjustment knob"))) {
		style = { 224, 0, 0, LOG_SOUND_NONE };
		sound = LOG_SOUND_ERROR;
	} else if (contains(message, "warn")) {
		style = { 255, 165, 0, LOG_SOUND_NONE };
		sound = LOG_SOUND_WARNING;
	} else if ((contains(message, "finish") || contains(message, "complete")) && sound_level > 2) {
		sound = LOG_SOUND_OK;
	}
	// Level 0 mutes the sound of every branch but keeps the colour.
	if (sound_level == 0)
		sound = LOG_SOUND_NONE;
	style.sound = sound;
	return style;
}

// For example, "ab" followed by a three-byte character, cut at 4: n is 4, the loop steps back over
// one continuation byte to the lead byte at index 2, which needs 3 bytes ending at 5 > 4, so n
// becomes 2 and only "ab" stays. The text must have room for a terminator at index max_length.
void utf8_cut(char *text, size_t max_length) {
	size_t n = strnlen(text, max_length);
	// Step back over at most three continuation bytes to the lead byte.
	size_t i = n;
	while (i > 0 && n - i < 3 && ((uint8_t)text[i - 1] & 0xC0) == 0x80)
		i--;
	if (i > 0) {
		uint8_t c = (uint8_t)text[i - 1];
		size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
		// A complete character, or a run of continuation bytes with no lead byte (c below 0xC0),
		// leaves n unchanged.
		if (c >= 0xC0 && i - 1 + need > n)
			n = i - 1;
	}
	text[n] = 0;
}

void format_log_line(char *line, const char *time, const char *message) {
	// snprintf may split a multibyte character at byte 511, and the cut below trims it. A null
	// time leaves a leading space.
	snprintf(line, LOG_LINE_SIZE, "%s %s", time ? time : "", message ? message : "");
	utf8_cut(line, LOG_LINE_SIZE - 1);
}

void format_property_log(char *line, const char *device, const char *name, const char *message) {
	device = device ? device : "";
	message = message ? message : "";
	if (name && *name)
		snprintf(line, LOG_LINE_SIZE, "%s.%s: %s", device, name, message);
	else
		snprintf(line, LOG_LINE_SIZE, "%s: %s", device, message);
	utf8_cut(line, LOG_LINE_SIZE - 1);
}

const char *widget_state_style_sheet(int state) {
	switch (state) {
	case 0: return "*:enabled {background-color: #272727;} *:!enabled {background-color: #272727;}";
	case 1: return "*:enabled {background-color: #272727;} QSpinBox:!enabled {background-color: #222222;}";
	case 2: return "*:enabled {background-color: #343422;} *:!enabled {background-color: #323222;}";
	case 3: return "*:enabled { background-color: #342424;} *:!enabled { background-color: #322424;}";
	case WIDGET_STATE_GOOD: return "background-color: #273727;";
	case WIDGET_STATE_DIMMED: return "background-color: #272727; color: #707070;";
	default: return nullptr;
	}
}

const char *guider_label_style_sheet(int state) {
	switch (state) {
	case 0: return widget_state_style_sheet(0);
	// State 1 reuses the WIDGET_STATE_GOOD sheet, not the state-1 widget sheet.
	case 1: return "background-color: #273727;";
	case 2: return widget_state_style_sheet(2);
	case 3: return widget_state_style_sheet(3);
	default: return nullptr;
	}
}
