// libFuzzer target: bytes from an INDIGO server, cut into pieces at points the
// input chooses, through the connection's stream reader into property records.
// Input: a control byte (low four bits: how many piece lengths follow; bit 4:
// device names get a host suffix), the piece lengths (one byte each, used in
// turn), then the stream. The same stream fed whole must give the same
// callbacks and the same verdict.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "indigo_base.h"
#include "indigo_bus.h"

namespace {

std::string trace;

void add(const char *text) {
	trace += text ? text : "(null)";
	trace += '|';
}

void add_number(double value) {
	char buffer[64];
	snprintf(buffer, sizeof(buffer), "%.17g", value);
	add(buffer);
}

// Every field a client can read, so over-reads and bad records show.
void add_property(const char *kind, indigo_device *device, indigo_property *property, const char *message) {
	add(kind);
	add(device ? device->name : nullptr);
	add(message);
	if (!property)
		return;
	add(property->device);
	add(property->name);
	add(property->group);
	add(property->label);
	add(property->hints);
	add_number(property->state * 1000 + property->type * 100 + property->perm * 10 + property->rule);
	add_number(property->timeout);
	add_number(property->count);
	for (int i = 0; i < property->count; i++) {
		indigo_item *item = &property->items[i];
		add(item->name);
		add(item->label);
		add(item->hints);
		switch (property->type) {
		case INDIGO_TEXT_VECTOR:
			add(indigo_get_text_item_value(item));
			add_number((double)item->text.length);
			break;
		case INDIGO_NUMBER_VECTOR:
			add(item->number.format);
			add_number(item->number.min);
			add_number(item->number.max);
			add_number(item->number.step);
			add_number(item->number.value);
			add_number(item->number.target);
			break;
		case INDIGO_SWITCH_VECTOR:
			add_number(item->sw.value);
			break;
		case INDIGO_LIGHT_VECTOR:
			add_number(item->light.value);
			break;
		case INDIGO_BLOB_VECTOR:
			add(item->blob.format);
			add(item->blob.url);
			add_number((double)item->blob.size);
			// A URL item carries the announced size and no data.
			if (item->blob.size > 0 && item->blob.value)
				trace.append((const char *)item->blob.value, (size_t)item->blob.size);
			break;
		}
	}
}

indigo_result on_define(indigo_client *, indigo_device *device, indigo_property *property, const char *message) {
	add_property("def", device, property, message);
	return INDIGO_OK;
}

indigo_result on_update(indigo_client *, indigo_device *device, indigo_property *property, const char *message) {
	add_property("set", device, property, message);
	return INDIGO_OK;
}

indigo_result on_delete(indigo_client *, indigo_device *device, indigo_property *property, const char *message) {
	add_property("del", device, property, message);
	return INDIGO_OK;
}

indigo_result on_message(indigo_client *, indigo_device *device, indigo_property *property, const char *message) {
	add_property("msg", device, property, message);
	return INDIGO_OK;
}

indigo_client client = { "fuzz", false, nullptr, INDIGO_OK, INDIGO_VERSION_2_0, nullptr, nullptr, on_define, on_update, on_delete, on_message, nullptr };

bool start() {
	indigo_set_log_level(INDIGO_LOG_PLAIN);
	// A small BLOB limit, so that inputs of a few kilobytes can pass it.
	indigo_set_http_blob_limits(2048, 0, 0);
	indigo_start();
	indigo_attach_client(&client);
	return true;
}

// Feeds the stream in pieces of the given lengths, used in turn (none: whole);
// returns the callbacks seen and the verdict.
std::string run(const uint8_t *lengths, size_t length_count, const char *stream, size_t size, bool suffix, bool *ok) {
	trace.clear();
	auto conn = std::make_shared<server_conn>();
	conn->name = "fuzz";
	conn->host = "fuzz.local";
	conn->port = 7624;
	conn->suffix = suffix ? " @ fuzz" : "";
	xml_stream_parser parser = server_conn::make_parser();
	*ok = true;
	size_t done = 0;
	for (size_t i = 0; done < size && *ok; i++) {
		size_t piece = length_count ? (lengths[i % length_count] ? lengths[i % length_count] : 1) : size;
		piece = std::min(piece, size - done);
		*ok = conn->receive(parser, stream + done, piece);
		done += piece;
	}
	trace += *ok ? "ok" : "dropped";
	conn->drop_all_devices();
	indigo_bus::get().reap(true);
	return trace;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool started = start();
	(void)started;
	if (size < 1)
		return 0;
	size_t length_count = std::min<size_t>(data[0] & 15, size - 1);
	bool suffix = data[0] & 16;
	const uint8_t *lengths = data + 1;
	const char *stream = (const char *)data + 1 + length_count;
	size_t stream_size = size - 1 - length_count;
	bool ok_whole, ok_pieces;
	std::string whole = run(nullptr, 0, stream, stream_size, suffix, &ok_whole);
	std::string pieces = run(lengths, length_count, stream, stream_size, suffix, &ok_pieces);
	if (whole != pieces || ok_whole != ok_pieces) {
		fprintf(stderr, "the stream read whole and in pieces differ\n");
		abort();
	}
	return 0;
}
