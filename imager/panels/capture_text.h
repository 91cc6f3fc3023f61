// Texts and small decisions of the capture tab, without a screen: the object
// name's allowed characters, the server disk-usage line and the file-name
// template's placeholders.
#ifndef ZEL_CAPTURE_TEXT_H
#define ZEL_CAPTURE_TEXT_H

#include <string>
#include <vector>

#include <QString>

// The object name as a file-name prefix: the first 511 bytes of the UTF-8
// text, every byte that is not an ASCII letter or digit nor one of
// " !#$%&()+-.=@[]^_{}~" replaced by "_".
std::string sanitize_object_name(const std::string &utf8);

// "%1 %2" of megabytes in TB, GB or MB with two decimals.
QString disk_size_text(double megabytes);
// The disk-usage label; empty when either value is negative.
QString disk_usage_text(double total_mb, double free_mb, int state);

struct template_placeholder {
	const char *code;
	const char *description;
	bool needs_digit; // %nT, %nE, %nI: not offered by the insert menu
};
// The placeholders the template dialog explains, in order.
const std::vector<template_placeholder> &template_placeholders();
// The placeholder pattern: percent, an optional "-", "." or digit 1 to 9,
// then a letter.
const char *template_placeholder_pattern();
// The template as kept: trimmed, without "%M", "%nS" (n 1 to 9) and "%S",
// which the imager adds itself.
QString template_without_reserved(const QString &text);
// An insert position strictly inside a placeholder moves to its end.
int template_insert_position(const QString &text, int position);

#endif
