// INDIGO layer, client side: what the client sends: enumeration, BLOB modes
// and property changes, routed to the server that hosts the device.
#include "indigo_bus.h"

#include <charconv>
#include <cstdarg>
#include <cstring>

namespace {

const char *vector_kind(indigo_property_type type) {
	static const char *kinds[] = { "", "Text", "Number", "Switch", "Light", "BLOB" };
	return kinds[type];
}

std::string number_text(double value) {
	char buffer[64];
	auto r = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value);
	*r.ptr = 0;
	return buffer;
}

std::string base64_encode(const unsigned char *data, size_t size) {
	static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	out.reserve(size / 3 * 4 + size / 54 + 8);
	size_t line = 0;
	for (size_t i = 0; i < size; i += 3) {
		unsigned v = (unsigned)data[i] << 16;
		if (i + 1 < size)
			v |= (unsigned)data[i + 1] << 8;
		if (i + 2 < size)
			v |= data[i + 2];
		out += digits[(v >> 18) & 63];
		out += digits[(v >> 12) & 63];
		out += i + 1 < size ? digits[(v >> 6) & 63] : '=';
		out += i + 2 < size ? digits[v & 63] : '=';
		if ((line += 4) >= 72) {
			out += '\n';
			line = 0;
		}
	}
	return out;
}

// Opening tag of a new...Vector for the device as its server names it, with
// the device's token, or the master token when the server may have it.
static std::string new_vector_open(indigo_property_type type, const std::string &raw_device, const char *device, const char *name, bool master_allowed) {
	// Builds the tag with the device name as its server knows it (raw_device), but looks the token
	// up under the local name first, then under the raw name, and only then falls back to the
	// master token if the server allows it.
	std::string xml = std::string("<new") + vector_kind(type) + "Vector device='" + xml_escape(raw_device.c_str()) + "' name='" + xml_escape(name) + "'";
	indigo_token token = indigo_get_device_token(device);
	if (!token)
		token = indigo_get_device_token(raw_device.c_str());
	if (!token && master_allowed)
		token = indigo_get_master_token();
	if (token) {
		char text[32];
		// Tokens are written in hexadecimal; 32 bytes is enough for the 16 digits of a 64-bit
		// value plus the terminator.
		snprintf(text, sizeof(text), "%llx", (unsigned long long)token);
		xml += std::string(" token='") + text + "'";
	}
	return xml + ">\n";
}

// Sends one change to the server of the device. build writes the items.
indigo_result send_change(indigo_client *client, indigo_property_type type, const char *device, const char *name, int count, const std::function<void(std::string &, int)> &build) {
	// Bad arguments are still recorded in last_result when a client is given, so a caller that
	// reads last_result instead of the return value sees the failure too.
	if (!device || !name || count < 0) {
		if (client)
			__atomic_store_n(&client->last_result, INDIGO_FAILED, __ATOMIC_RELAXED);
		return INDIGO_FAILED;
	}
	std::string raw;
	// route fills raw with the server-side name of the device, which may differ from the local
	// name passed in.
	std::shared_ptr<server_conn> conn = indigo_bus::get().route(device, &raw);
	if (!conn) {
		indigo_debug("change of %s.%s: no server hosts the device", device, name);
		if (client)
			__atomic_store_n(&client->last_result, INDIGO_NOT_FOUND, __ATOMIC_RELAXED);
		return INDIGO_NOT_FOUND;
	}
	std::string xml = new_vector_open(type, raw, device, name, __atomic_load_n(&conn->master_token_allowed, __ATOMIC_SEQ_CST));
	// build runs once per index from 0 to count-1, so a count of 0 sends an empty vector.
	for (int i = 0; i < count; i++)
		build(xml, i);
	xml += std::string("</new") + vector_kind(type) + "Vector>\n";
	indigo_debug("change of %s.%s (%d items) sent to %s:%d", device, name, count, conn->host.c_str(), conn->port);
	// The result reflects only whether send_text accepted the text; nothing here waits for the
	// server to apply the change.
	indigo_result result = conn->send_text(xml) ? INDIGO_OK : INDIGO_FAILED;
	if (client)
		__atomic_store_n(&client->last_result, result, __ATOMIC_RELAXED);  // callers on several threads
	return result;
}

std::string one_open(const char *tag, const char *item) {
	return std::string("  <") + tag + " name='" + xml_escape(item) + "'>";
}

} // namespace

indigo_result indigo_enumerate_properties(indigo_client *client, indigo_property *property) {
	(void)client;
	// A null property asks for everything; an empty device or name leaves that attribute out of
	// the request.
	const char *device = property ? property->device : "";
	const char *name = property ? property->name : "";
	std::vector<std::shared_ptr<server_conn>> targets;
	std::string raw;
	// With a device, only the server that routes it is asked, and an unknown device returns
	// INDIGO_NOT_FOUND before anything is sent; without one, every connected server gets the
	// request. The result is INDIGO_OK whatever send_text returns.
	if (*device) {
		auto conn = indigo_bus::get().route(device, &raw);
		if (!conn)
			return INDIGO_NOT_FOUND;
		targets.push_back(conn);
	} else
		targets = indigo_bus::get().connected_servers();
	for (auto &conn : targets) {
		// The version attribute follows each connection's own protocol version.
		std::string xml = conn->version >= INDIGO_VERSION_2_0 ? "<getProperties version='2.0'" : "<getProperties version='1.7'";
		if (*device)
			xml += " device='" + xml_escape(raw.c_str()) + "'";
		if (*name)
			xml += std::string(" name='") + xml_escape(name) + "'";
		conn->send_text(xml + "/>\n");
	}
	return INDIGO_OK;
}

indigo_result indigo_enable_blob(indigo_client *client, indigo_property *property, indigo_enable_blob_mode mode) {
	(void)client;
	if (!property)
		return INDIGO_FAILED;
	std::string raw;
	auto conn = indigo_bus::get().route(property->device, &raw);
	if (!conn)
		return INDIGO_NOT_FOUND;
	// A mode outside the four handled ones is sent as Never.
	const char *text = "Never";
	if (mode == INDIGO_ENABLE_BLOB_ALSO)
		text = "Also";
	else if (mode == INDIGO_ENABLE_BLOB_ONLY)
		text = "Only";
	else if (mode == INDIGO_ENABLE_BLOB_URL)
		text = conn->version >= INDIGO_VERSION_2_0 ? "URL" : "Also";  // URLs are a 2.0 feature
	std::string xml = "<enableBLOB device='" + xml_escape(raw.c_str()) + "'";
	// An empty property name leaves out the name attribute, so the mode covers the whole device.
	if (*property->name)
		xml += std::string(" name='") + xml_escape(property->name) + "'";
	xml += std::string(">") + text + "</enableBLOB>\n";
	return conn->send_text(xml) ? INDIGO_OK : INDIGO_FAILED;
}

indigo_result indigo_change_text_property(indigo_client *client, const char *device, const char *name, int count, const char **items, const char **values) {
	// Null arrays are rejected only when items would be read; count 0 with null arrays sends an
	// empty vector, and a negative count is rejected in send_change.
	if (count > 0 && (!items || !values))
		return INDIGO_FAILED;
	// The lambda captures by reference, which holds because send_change calls it before returning.
	return send_change(client, INDIGO_TEXT_VECTOR, device, name, count, [&](std::string &xml, int i) {
		xml += one_open("oneText", items[i]) + xml_escape(values[i]) + "</oneText>\n";
	});
}

indigo_result indigo_change_text_property_1_raw(indigo_client *client, const char *device, const char *name, const char *item, const char *value) {
	return indigo_change_text_property(client, device, name, 1, &item, &value);
}

indigo_result indigo_change_text_property_1(indigo_client *client, const char *device, const char *name, const char *item, const char *format, ...) {
	va_list args;
	va_start(args, format);
	va_list copy;
	va_copy(copy, args);
	// The first vsnprintf only measures, on a copy because it consumes the va_list; the second
	// writes length+1 bytes, the terminator landing in the slot std::string keeps after its
	// contents. A format error (negative length) gives an empty value.
	int length = vsnprintf(nullptr, 0, format, copy);
	va_end(copy);
	std::string value(length > 0 ? (size_t)length : 0, '\0');
	if (length > 0)
		vsnprintf(&value[0], (size_t)length + 1, format, args);
	va_end(args);
	return indigo_change_text_property_1_raw(client, device, name, item, value.c_str());
}

indigo_result indigo_change_number_property(indigo_client *client, const char *device, const char *name, int count, const char **items, const double *values) {
	if (count > 0 && (!items || !values))
		return INDIGO_FAILED;
	return send_change(client, INDIGO_NUMBER_VECTOR, device, name, count, [&](std::string &xml, int i) {
		xml += one_open("oneNumber", items[i]) + number_text(values[i]) + "</oneNumber>\n";
	});
}

// The single-item form passes the address of its one name and value as one-element arrays.
indigo_result indigo_change_number_property_1(indigo_client *client, const char *device, const char *name, const char *item, const double value) {
	return indigo_change_number_property(client, device, name, 1, &item, &value);
}

indigo_result indigo_change_switch_property(indigo_client *client, const char *device, const char *name, int count, const char **items, const bool *values) {
	if (count > 0 && (!items || !values))
		return INDIGO_FAILED;
	return send_change(client, INDIGO_SWITCH_VECTOR, device, name, count, [&](std::string &xml, int i) {
		xml += one_open("oneSwitch", items[i]) + (values[i] ? "On" : "Off") + "</oneSwitch>\n";
	});
}

indigo_result indigo_change_switch_property_1(indigo_client *client, const char *device, const char *name, const char *item, const bool value) {
	return indigo_change_switch_property(client, device, name, 1, &item, &value);
}

indigo_result indigo_change_blob_property_1(indigo_client *client, const char *device, const char *name, const char *item, void *value, const long size, const char *format, const char *url) {
	(void)url;  // the data always travel inline, which every server accepts
	// The item name is required, while a null value is allowed when size is 0; a negative size
	// fails.
	if (!item || size < 0 || (size > 0 && !value))
		return INDIGO_FAILED;
	return send_change(client, INDIGO_BLOB_VECTOR, device, name, 1, [&](std::string &xml, int) {
		// The size attribute carries the raw byte count, not the length of the base64 text that
		// follows.
		xml += "  <oneBLOB name='" + xml_escape(item) + "' size='" + std::to_string(size) + "' format='" + xml_escape(format ? format : "") + "'>\n";
		xml += base64_encode((const unsigned char *)value, (size_t)size);
		xml += "\n  </oneBLOB>\n";
	});
}
