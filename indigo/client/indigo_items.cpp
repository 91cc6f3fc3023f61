// INDIGO layer, client side: item look-ups and device tokens.
#include "indigo_bus.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- items --------------------------------------------------------------------

size_t indigo_property_size(int count) {
	// Bytes for one allocation holding the header and count trailing items; a negative count
	// counts as zero, so indigo_property_size(-3) equals indigo_property_size(0), and 2 gives the
	// header plus two items.
	return sizeof(indigo_property) + (size_t)(count > 0 ? count : 0) * sizeof(indigo_item);
}

indigo_item *indigo_get_item(indigo_property *property, const char *item_name) {
	if (!property || !item_name)
		return nullptr;
	// Linear scan comparing at most INDIGO_NAME_SIZE bytes. When names repeat, the first match
	// wins. A null property or name gives null.
	for (int i = 0; i < property->count; i++)
		if (strncmp(property->items[i].name, item_name, INDIGO_NAME_SIZE) == 0)
			return &property->items[i];
	return nullptr;
}

bool indigo_get_switch(indigo_property *property, const char *item_name) {
	// The type is checked before the look-up, so asking a number vector for a switch yields false
	// instead of reading the wrong union member.
	indigo_item *item = property && property->type == INDIGO_SWITCH_VECTOR ? indigo_get_item(property, item_name) : nullptr;
	// A missing item and an item that is Off both read as false, so callers cannot tell the two
	// apart.
	return item && item->sw.value;
}

double indigo_get_number(indigo_property *property, const char *item_name) {
	indigo_item *item = property && property->type == INDIGO_NUMBER_VECTOR ? indigo_get_item(property, item_name) : nullptr;
	// NaN marks a missing item or a wrong type, because any finite value could be a real reading;
	// test the result with std::isnan.
	return item ? item->number.value : NAN;
}

const char *indigo_get_text_item_value(indigo_item *item) {
	if (!item)
		return nullptr;
	// Text too long for the fixed buffer is kept whole in long_value, so that buffer is preferred
	// whenever it is set.
	return item->text.long_value ? item->text.long_value : item->text.value;
}

const char *indigo_get_text(indigo_property *property, const char *item_name) {
	indigo_item *item = property && property->type == INDIGO_TEXT_VECTOR ? indigo_get_item(property, item_name) : nullptr;
	return indigo_get_text_item_value(item);
}

// ---- tokens -------------------------------------------------------------------
// Token values are secrets: no function here writes one to the log.

namespace {

// Guards master_token and device_tokens in every accessor below. indigo_get_device_or_master_token
// takes it twice, in two separate steps.
std::mutex token_mutex;
// Zero means no token throughout: parse failures return it, and indigo_add_device_token refuses
// it.
indigo_token master_token = 0;
std::map<std::string, indigo_token> device_tokens;

} // namespace

indigo_token indigo_string_to_token(const char *token_string) {
	if (!token_string)
		return 0;
	while (*token_string == ' ' || *token_string == '\t')
		token_string++;
	// A 0x prefix plus 16 hexadecimal digits is 18 characters, so anything longer cannot be a
	// 64-bit token.
	if (!*token_string || strlen(token_string) > 18)
		return 0;
	char *end;
	errno = 0;
	unsigned long long value = strtoull(token_string, &end, 16);
	// Trailing blanks and line ends are allowed. Any other character after the digits fails, so
	// "1f g" gives 0, and so does a string with no hex digit at all.
	while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
		end++;
	// strtoull accepts a sign and negates the value, so "-1" would otherwise become all ones.
	// errno catches ERANGE on overflow.
	if (*end || errno || token_string[0] == '-' || token_string[0] == '+')
		return 0;
	return (indigo_token)value;
}

void indigo_set_master_token(indigo_token token) {
	std::lock_guard<std::mutex> guard(token_mutex);
	master_token = token;
}

indigo_token indigo_get_master_token(void) {
	std::lock_guard<std::mutex> guard(token_mutex);
	return master_token;
}

bool indigo_add_device_token(const char *device, indigo_token token) {
	// The name needs room for its terminator. A later call for the same device replaces the
	// earlier token.
	if (!device || !*device || strlen(device) >= INDIGO_NAME_SIZE || !token)
		return false;
	std::lock_guard<std::mutex> guard(token_mutex);
	device_tokens[device] = token;
	return true;
}

indigo_token indigo_get_device_token(const char *device) {
	std::lock_guard<std::mutex> guard(token_mutex);
	// A null device searches for the empty name, which neither indigo_add_device_token nor the
	// file loader stores, so the result is 0.
	auto it = device_tokens.find(device ? device : "");
	return it == device_tokens.end() ? 0 : it->second;
}

indigo_token indigo_get_device_or_master_token(const char *device) {
	indigo_token token = indigo_get_device_token(device);
	// The device's own token wins; the master token is the fallback, and that is 0 when none was
	// set.
	return token ? token : indigo_get_master_token();
}

void indigo_clear_device_tokens(void) {
	std::lock_guard<std::mutex> guard(token_mutex);
	device_tokens.clear();
}

bool indigo_load_device_tokens_from_file(const char *file_name) {
	FILE *file = file_name ? fopen(file_name, "r") : nullptr;
	if (!file) {
		indigo_error("Can't open device token file '%s'", file_name ? file_name : "");
		return false;
	}
	// Lines go into loaded first and are merged only after the whole file has parsed, so a
	// malformed line leaves the shared map untouched.
	std::map<std::string, indigo_token> loaded;
	char line[512];
	int number = 0;
	bool ok = true;
	while (fgets(line, sizeof(line), file)) {
		number++;
		size_t length = strlen(line);
		// A full buffer without its newline means a line of 511 characters or more; it is refused
		// rather than read as two lines.
		if (length == sizeof(line) - 1 && line[length - 1] != '\n') {
			ok = false;
			break;
		}
		// Only newline, carriage return and space are stripped from the end; a trailing tab stays
		// in the device name.
		while (length && (line[length - 1] == '\n' || line[length - 1] == '\r' || line[length - 1] == ' '))
			line[--length] = 0;
		char *p = line;
		while (*p == ' ' || *p == '\t')
			p++;
		if (!*p || *p == '#')
			continue;
		// A line reads as a token, then blanks, then the device name, which is the rest of the
		// line and may contain spaces: "1a2b  CCD Imager" gives token 0x1a2b for "CCD Imager".
		char *space = strpbrk(p, " \t");
		if (!space) {
			ok = false;
			break;
		}
		*space = 0;
		char *device = space + 1;
		while (*device == ' ' || *device == '\t')
			device++;
		indigo_token token = indigo_string_to_token(p);
		// A zero token, a missing device or an overlong name fails the whole file.
		if (!token || !*device || strlen(device) >= INDIGO_NAME_SIZE) {
			ok = false;
			break;
		}
		loaded[device] = token;
	}
	fclose(file);
	if (!ok) {
		indigo_error("Device token file '%s': line %d is malformed", file_name, number);
		return false;
	}
	std::lock_guard<std::mutex> guard(token_mutex);
	// Entries from the file overwrite tokens of the same device; devices absent from the file keep
	// theirs.
	for (auto &t : loaded)
		device_tokens[t.first] = t.second;
	return true;
}

bool indigo_save_device_tokens_to_file(const char *file_name) {
	if (!file_name)
		return false;
	// The text is built under the lock and written after it is released, so file I/O never holds
	// token_mutex.
	std::string text;
	{
		std::lock_guard<std::mutex> guard(token_mutex);
		for (auto &t : device_tokens) {
			char token[32];
			// Lowercase hex without 0x, one "token device" line each, which is the form the loader
			// reads back.
			snprintf(token, sizeof(token), "%llx", (unsigned long long)t.second);
			text += std::string(token) + " " + t.first + "\n";
		}
	}
	// Created with mode 0600, and narrowed to it when the file already exists.
	int fd = open(file_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
	// O_NOFOLLOW makes open fail when the path is a symbolic link, and O_TRUNC drops any earlier
	// contents.
	if (fd < 0 || fchmod(fd, 0600) != 0) {
		indigo_error("Can't write device token file '%s': %s", file_name, strerror(errno));
		if (fd >= 0)
			close(fd);
		return false;
	}
	// A short write counts as failure; there is no retry loop.
	bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
	// close runs even after a failed write, so the descriptor is released either way.
	ok = close(fd) == 0 && ok;
	if (!ok)
		indigo_error("Can't write device token file '%s'", file_name);
	return ok;
}
