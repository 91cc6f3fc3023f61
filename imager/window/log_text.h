// Screen-free texts of the main window: the message log's line formats, its
// colour and sound rules, UTF-8-safe cuts, and the style sheets of the widget
// states that the UI-update slots apply.
#ifndef ZEL_LOG_TEXT_H
#define ZEL_LOG_TEXT_H

#include <stddef.h>
#include <stdint.h>

#define LOG_LINE_SIZE 512

// Widget states of the window beside the INDIGO property states 0-3.
#define WIDGET_STATE_GOOD 100
#define WIDGET_STATE_DIMMED 101

enum log_sound {
	LOG_SOUND_NONE,
	LOG_SOUND_OK,
	LOG_SOUND_WARNING,
	LOG_SOUND_ERROR
};

struct log_style {
	uint8_t red, green, blue;
	log_sound sound;
};

// Colour and sound of a log line with INDIGO state 0-3 at the given
// sound_notification_level (0 none, 2 alerts and warnings, 3 all).
log_style log_line_style(const char *message, int state, int sound_level);

// Cuts text so that it holds at most max_length bytes and does not end in a
// partial UTF-8 character.
void utf8_cut(char *text, size_t max_length);

// "%s %s" of time and message into line (LOG_LINE_SIZE bytes), cut at 511.
void format_log_line(char *line, const char *time, const char *message);

// "%s.%s: %s" of device, property name and message, or "%s: %s" when the
// name is empty (null texts read as empty), into line, cut at 511.
void format_property_log(char *line, const char *device, const char *name, const char *message);

// Style sheet of a widget state (0-3, 100, 101); null for any other state.
const char *widget_state_style_sheet(int state);

// Style sheet of the guider caption for a state 0-3; null for any other.
const char *guider_label_style_sheet(int state);

#endif
