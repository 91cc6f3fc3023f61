// Message log: time-stamped coloured lines in the read-only pane, echoed to
// the INDIGO log, with the notification sounds. Text enters the pane as plain
// text with a colour, never as markup, whatever a server or file put in it.
#include "imager_window.h"

#include <stdlib.h>
#include <string.h>

#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include "imager_config.h"
#include "log_text.h"
#include "utils.h"

// Nothing happens for a null message or before the pane exists. Otherwise the sound plays and the
// line goes to the INDIGO log before it reaches the pane, so both carry the same time stamp and
// text.
void ImagerWindow::window_log(const char *message, int state) {
	if (!message || !m_log)
		return;
	char time[UTILS_TIME_BUFFER_SIZE];
	get_time(time);
	// Colour and sound come from the message, its state and the notification level in the settings
	// record.
	log_style style = log_line_style(message, state, conf.sound_notification_level);
	play_sound(style.sound);
	char line[LOG_LINE_SIZE];
	format_log_line(line, time, message);
	indigo_log("[message] %s\n", line);

	QTextCursor cursor(m_log->document());
	cursor.movePosition(QTextCursor::End);
	// A new block is added only after existing text, so the first line is not preceded by an empty
	// one.
	if (!m_log->document()->isEmpty())
		cursor.insertBlock();
	QTextCharFormat format;
	format.setForeground(QColor(style.red, style.green, style.blue));
	cursor.insertText(QString::fromUtf8(line), format);
	m_log->setTextColor(QColor(style.red, style.green, style.blue));
	// The pane scrolls to the bottom after each insert so the newest line stays in view.
	m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void ImagerWindow::on_window_log(indigo_property *property, const char *message) {
	if (!message)
		return;
	char line[LOG_LINE_SIZE];
	int state = INDIGO_OK_STATE;
	if (property) {
		char device[INDIGO_NAME_SIZE], name[INDIGO_NAME_SIZE];
		// The %.*s format reads at most INDIGO_NAME_SIZE - 1 bytes, so the copy stays bounded even
		// if the field has no terminator within its size.
		snprintf(device, sizeof(device), "%.*s", INDIGO_NAME_SIZE - 1, property->device);
		snprintf(name, sizeof(name), "%.*s", INDIGO_NAME_SIZE - 1, property->name);
		format_property_log(line, device, name, message);
		state = property->state;
	} else {
		// snprintf cuts at a byte count, which can split a multibyte character; utf8_cut is then
		// applied at the same limit.
		snprintf(line, sizeof(line), "%s", message);
		utf8_cut(line, LOG_LINE_SIZE - 1);
	}
	window_log(line, state);
}

// This slot owns message. on_window_log copies it into its own buffer, so it is freed straight
// after.
void ImagerWindow::on_message_sent(indigo_property *property, char *message) {
	on_window_log(property, message);
	free(message);
}

void ImagerWindow::on_message_received(char *device, char *property_name, int state, char *message) {
	// A zeroed header carries device, name and state so a received message gets the same prefix as
	// a sent one. A null device or name becomes empty. If the allocation fails, the message is
	// logged bare with the OK state.
	indigo_property *header = (indigo_property *)calloc(1, sizeof(indigo_property));
	if (header) {
		snprintf(header->device, sizeof(header->device), "%.*s", INDIGO_NAME_SIZE - 1, device ? device : "");
		snprintf(header->name, sizeof(header->name), "%.*s", INDIGO_NAME_SIZE - 1, property_name ? property_name : "");
		header->state = (indigo_property_state)state;
		on_window_log(header, message);
		free(header);
	} else {
		on_window_log(nullptr, message);
	}
	// All three strings are owned here and are freed on both paths.
	free(device);
	free(property_name);
	free(message);
}
