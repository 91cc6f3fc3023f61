/*
 * Builds the capture tab's texts without touching any widget. The object name is cut to 511 bytes
 * and reduced to a fixed ASCII set. Disk sizes in megabytes are scaled to MB, GB or TB and joined
 * with a state light into one rich-text label. The placeholder table and pattern serve the
 * template dialog, and template_insert_position compiles template_placeholder_pattern so both
 * agree on what a placeholder is.
 */
#include "capture_text.h"

#include <string.h>

#include <QRegularExpression>

std::string sanitize_object_name(const std::string &utf8) {
	// Cutting at 511 bytes may split a UTF-8 sequence, but every byte of 128 or more fails both
	// tests below and becomes "_".
	std::string out = utf8.substr(0, 511);
	static const char allowed[] = " !#$%&()+-.=@[]^_{}~";
	for (char &c : out) {
		unsigned char u = (unsigned char)c;
		bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
		// The u == 0 test is needed because strchr also finds the terminating NUL of allowed, so a
		// zero byte would otherwise pass.
		if (!alnum && (u == 0 || !strchr(allowed, u)))
			c = '_';
	}
	return out;
}

QString disk_size_text(double megabytes) {
	// 1048576 MB is 1024 GB; 2048 MB falls through to the GB branch and reads "2.00 GB".
	if (megabytes >= 1048576.0)
		return QString("%1 %2").arg(megabytes / 1048576.0, 0, 'f', 2).arg("TB");
	if (megabytes >= 1024.0)
		return QString("%1 %2").arg(megabytes / 1024.0, 0, 'f', 2).arg("GB");
	return QString("%1 %2").arg(megabytes, 0, 'f', 2).arg("MB");
}

QString disk_usage_text(double total_mb, double free_mb, int state) {
	if (total_mb < 0 || free_mb < 0)
		return QString();
	QString total = disk_size_text(total_mb), free = disk_size_text(free_mb);
	// A zero total gives 0 instead of dividing by zero; total 1000 and free 250 give "75.0".
	double used_percent = total_mb > 0 ? (total_mb - free_mb) / total_mb * 100.0 : 0.0;
	QString used = QString("%1").arg(used_percent, 0, 'f', 1);
	const char *light;
	switch (state) {
	case 1: light = ":resource/led-green.png"; break;
	case 2: light = ":resource/led-orange.png"; break;
	case 3: light = ":resource/led-red.png"; break;
	default: light = ":resource/led-grey.png"; break;
	}
	// States 0 and -1 hide the figures behind dashes; any other state outside 1 to 3 still shows
	// them, with the grey light.
	if (state == 0 || state == -1) {
		total = free = "-- MB";
		used = "-- ";
		light = ":resource/led-grey.png";
	}
	return QString("<span style='font-size:9pt;'><img src=\"%1\" style='vertical-align:middle;'> &nbsp;Server total: %2 | Free: %3 | Used: %4%</span>")
		.arg(light, total, free, used);
}

const std::vector<template_placeholder> &template_placeholders() {
	static const std::vector<template_placeholder> rows = {
		{ "%o", "Object name", false },
		{ "%F", "Frame type", false },
		{ "%C", "Filter name", false },
		{ "%D", "Date: YYYYMMDD", false },
		{ "%-D", "Date: YYYY-MM-DD", false },
		{ "%.D", "Date: YYYY.MM.DD", false },
		{ "%H", "Time: HHMMSS", false },
		{ "%-H", "Time: HH-MM-SS", false },
		{ "%.H", "Time: HH.MM.SS", false },
		{ "%T", "Sensor temperature: °C", false },
		{ "%nT", "Temperature, n decimal digits", true },
		{ "%E", "Exposure time: s", false },
		{ "%nE", "Exposure, n decimal digits", true },
		{ "%I", "Sequential index, 3 digits", false },
		{ "%nI", "Sequential index, n digits", true },
		{ "%G", "Gain", false },
		{ "%O", "Offset", false },
		{ "%R", "Resolution: WxH", false },
		{ "%B", "Binning", false },
		{ "%P", "Focuser position", false },
	};
	return rows;
}

const char *template_placeholder_pattern() {
	return "%[-.1-9]?[A-Za-z]";
}

QString template_without_reserved(const QString &text) {
	static const QRegularExpression reserved("%M|%[1-9]S|%S");
	QString out = text.trimmed();
	out.remove(reserved);
	return out;
}

int template_insert_position(const QString &text, int position) {
	static const QRegularExpression pattern(template_placeholder_pattern());
	QRegularExpressionMatchIterator it = pattern.globalMatch(text);
	while (it.hasNext()) {
		QRegularExpressionMatch m = it.next();
		int start = m.capturedStart(), end = m.capturedEnd();
		// The bounds are strict: a position at a placeholder's start or end stays, one inside
		// moves to its end, so "ab%-Dx" at 4 gives 5.
		if (position > start && position < end)
			return end;
	}
	return position;
}
