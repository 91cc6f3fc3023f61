// INDIGO layer, client side: the reader thread of one server connection. It
// connects (and reconnects), reads the XML stream, keeps the server's property
// records and delivers the callbacks.
#include "indigo_bus.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <malloc.h>

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int max_items = 10000;
const size_t max_element = 64u << 20;     // any element but a BLOB vector
const size_t max_properties = 100000;     // per connection
const int connect_timeout_ms = 5000;
const int write_timeout_ms = 10000;

// One item as read from the wire, before it is applied to a record.
struct parsed_item {
	std::string name, label, hints;
	bool sw = false;
	indigo_property_state light = INDIGO_IDLE_STATE;
	double value = 0, target = 0, min = 0, max = 0, step = 0;
	std::string format;
	std::string text;
	std::string blob_format, blob_url;
	bool has_blob_url = false;
	std::string blob_data;
	bool has_blob_data = false;
};

std::string trimmed(const std::string &text) {
	size_t b = text.find_first_not_of(" \t\r\n");
	if (b == std::string::npos)
		return std::string();
	size_t e = text.find_last_not_of(" \t\r\n");
	return text.substr(b, e - b + 1);
}

// Numbers in the C locale whatever the process locale; sexagesimal text too.
bool parse_number(const char *text, double *value) {
	if (!text)
		return false;
	std::string t = trimmed(text);
	const char *b = t.c_str();
	if (*b == '+')
		b++;
	const char *e = t.c_str() + t.size();
	auto r = std::from_chars(b, e, *value);
	if (r.ec == std::errc() && r.ptr == e && b != e)
		return true;
	double v = indigo_stod(t.c_str());
	if (std::isnan(v))
		return false;
	*value = v;
	return true;
}

bool parse_state(const char *text, indigo_property_state *state) {
	std::string t = trimmed(text ? text : "");
	static const struct { const char *name; indigo_property_state state; } names[] = {
		{ "Idle", INDIGO_IDLE_STATE }, { "Ok", INDIGO_OK_STATE }, { "Busy", INDIGO_BUSY_STATE }, { "Alert", INDIGO_ALERT_STATE }
	};
	for (auto &n : names)
		if (t == n.name) {
			*state = n.state;
			return true;
		}
	return false;
}

int base64_value(unsigned char c) {
	if (c >= 'A' && c <= 'Z')
		return c - 'A';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 26;
	if (c >= '0' && c <= '9')
		return c - '0' + 52;
	if (c == '+')
		return 62;
	if (c == '/')
		return 63;
	return -1;
}

// Decodes base64, skipping white space; false on any other character or when
// the result would exceed limit bytes.
bool base64_decode(const std::string &in, std::string &out, long long limit) {
	out.clear();
	out.reserve(in.size() / 4 * 3 + 3);
	unsigned int acc = 0;
	int bits = 0;
	bool padding = false;
	for (unsigned char c : in) {
		if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
			continue;
		if (c == '=') {
			padding = true;
			continue;
		}
		int v = base64_value(c);
		if (v < 0 || padding)
			return false;
		acc = (acc << 6) | (unsigned)v;
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			out += (char)((acc >> bits) & 0xFF);
			if ((long long)out.size() > limit)
				return false;
		}
	}
	return true;
}

const char *item_tag(indigo_property_type type, bool definition) {
	static const char *def_tags[] = { "", "defText", "defNumber", "defSwitch", "defLight", "defBLOB" };
	static const char *one_tags[] = { "", "oneText", "oneNumber", "oneSwitch", "oneLight", "oneBLOB" };
	return definition ? def_tags[type] : one_tags[type];
}

// Stores a text of any length: the first part in value, the whole in long_value
// when it does not fit. A long buffer too small is retired, not freed, since a
// reader may still hold it.
void store_text(indigo_item *item, const std::string &text, std::vector<char *> &retired) {
	bounded_copy(item->text.value, text.c_str(), sizeof(item->text.value));
	item->text.length = (long)text.size();
	if (text.size() < sizeof(item->text.value)) {
		if (item->text.long_value)
			retired.push_back(item->text.long_value);
		item->text.long_value = nullptr;
		return;
	}
	char *buffer = item->text.long_value;
	if (!buffer || malloc_usable_size(buffer) <= text.size()) {
		if (buffer)
			retired.push_back(buffer);
		size_t capacity = std::max(text.size() + 1, buffer ? 2 * malloc_usable_size(buffer) : 0);
		buffer = (char *)malloc(capacity);
		if (!buffer) {
			item->text.long_value = nullptr;
			return;
		}
	}
	memcpy(buffer, text.data(), text.size());
	buffer[text.size()] = 0;
	item->text.long_value = buffer;
}

} // namespace

// ---- parsing of items ------------------------------------------------------------

static bool parse_item(const xml_element &child, indigo_property_type type, bool definition, const std::string &url_base, parsed_item &out, std::string &error) {
	const char *name = child.attr("name");
	if (!name || !*name || strlen(name) >= INDIGO_NAME_SIZE) {
		error = "item without a valid name";
		return false;
	}
	out.name = name;
	if (definition) {
		out.label = child.attr("label") ? child.attr("label") : name;
		out.hints = child.attr("hints") ? child.attr("hints") : "";
	}
	std::string text = trimmed(child.text);
	switch (type) {
	case INDIGO_TEXT_VECTOR:
		out.text = text;
		break;
	case INDIGO_NUMBER_VECTOR:
		if (!parse_number(text.c_str(), &out.value)) {
			error = "unreadable number in " + out.name;
			return false;
		}
		out.target = out.value;
		if (child.attr("target") && !parse_number(child.attr("target"), &out.target)) {
			error = "unreadable target in " + out.name;
			return false;
		}
		if (definition) {
			out.format = child.attr("format") ? child.attr("format") : "%g";
			if ((child.attr("min") && !parse_number(child.attr("min"), &out.min)) || (child.attr("max") && !parse_number(child.attr("max"), &out.max)) || (child.attr("step") && !parse_number(child.attr("step"), &out.step))) {
				error = "unreadable limits in " + out.name;
				return false;
			}
		}
		break;
	case INDIGO_SWITCH_VECTOR:
		if (text != "On" && text != "Off") {
			error = "unreadable switch in " + out.name;
			return false;
		}
		out.sw = text == "On";
		break;
	case INDIGO_LIGHT_VECTOR:
		if (!parse_state(text.c_str(), &out.light)) {
			error = "unreadable light in " + out.name;
			return false;
		}
		break;
	case INDIGO_BLOB_VECTOR: {
		if (definition)
			break;
		out.blob_format = child.attr("format") ? child.attr("format") : "";
		const char *url = child.attr("url");
		if (url) {
			// Only the path is kept: the data come from the server that sent the URL.
			std::string host, path;
			int port;
			out.has_blob_url = true;
			if (*url && indigo_client_split_url(url, &host, &port, &path))
				out.blob_url = url_base + path;
			else if (*url)
				indigo_error("BLOB %s: URL '%s' ignored", out.name.c_str(), url);
			break;
		}
		if (!base64_decode(text, out.blob_data, indigo_client_blob_limit())) {
			error = "bad or oversized BLOB data in " + out.name;
			return false;
		}
		if (child.attr("len")) {
			double len;
			if (!parse_number(child.attr("len"), &len) || len < 0 || len > (double)out.blob_data.size()) {
				error = "BLOB length does not match its data in " + out.name;
				return false;
			}
			out.blob_data.resize((size_t)len);
		}
		out.has_blob_data = true;
		break;
	}
	}
	return true;
}

static void apply_item(indigo_item *item, const parsed_item &in, indigo_property_type type, bool definition, std::vector<char *> &retired) {
	if (definition) {
		bounded_copy(item->name, in.name.c_str(), sizeof(item->name));
		bounded_copy(item->label, in.label.c_str(), sizeof(item->label));
		bounded_copy(item->hints, in.hints.c_str(), sizeof(item->hints));
	}
	switch (type) {
	case INDIGO_TEXT_VECTOR:
		store_text(item, in.text, retired);
		break;
	case INDIGO_NUMBER_VECTOR:
		if (definition) {
			bounded_copy(item->number.format, in.format.c_str(), sizeof(item->number.format));
			item->number.min = in.min;
			item->number.max = in.max;
			item->number.step = in.step;
		}
		item->number.value = in.value;
		item->number.target = in.target;
		break;
	case INDIGO_SWITCH_VECTOR:
		item->sw.value = in.sw;
		break;
	case INDIGO_LIGHT_VECTOR:
		item->light.value = in.light;
		break;
	case INDIGO_BLOB_VECTOR:
		if (definition)
			break;
		bounded_copy(item->blob.format, in.blob_format.c_str(), sizeof(item->blob.format));
		if (in.has_blob_url) {
			bounded_copy(item->blob.url, in.blob_url.c_str(), sizeof(item->blob.url));
			item->blob.size = 0;
		}
		if (in.has_blob_data) {
			void *data = malloc(in.blob_data.size() ? in.blob_data.size() : 1);
			if (data)
				memcpy(data, in.blob_data.data(), in.blob_data.size());
			free(item->blob.value);
			item->blob.value = data;
			item->blob.size = data ? (long)in.blob_data.size() : 0;
		}
		break;
	}
}

// ---- connection ----------------------------------------------------------------

void server_conn::request_stop() {
	std::lock_guard<std::mutex> guard(mutex);
	stop = true;
	// The caller's flag reads false from now on and is never written again,
	// even by a reader that is still inside a callback.
	if (connection_status)
		__atomic_store_n(connection_status, false, __ATOMIC_SEQ_CST);
	connection_status = nullptr;
	if (fd >= 0)
		shutdown(fd, SHUT_RDWR);
	cv.notify_all();
}

bool server_conn::stopping() {
	std::lock_guard<std::mutex> guard(mutex);
	return stop;
}

// Logs why a connection attempt failed, once for each new reason.
void server_conn::note_error(const char *error) {
	if (last_error != error)
		indigo_log("Can't connect to %s:%d: %s", host.c_str(), port, error);
	last_error = error;
}

bool server_conn::open_socket() {
	struct addrinfo hints = {}, *list = nullptr;
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	char port_text[16];
	snprintf(port_text, sizeof(port_text), "%d", port);
	int rc = getaddrinfo(host.c_str(), port_text, &hints, &list);
	if (rc != 0) {
		note_error(gai_strerror(rc));
		return false;
	}
	int s = -1;
	for (struct addrinfo *a = list; a && s < 0 && !stopping(); a = a->ai_next) {
		s = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
		if (s < 0)
			continue;
		if (connect(s, a->ai_addr, a->ai_addrlen) == 0)
			break;
		bool ok = false;
		if (errno == EINPROGRESS) {
			for (int waited = 0; waited < connect_timeout_ms && !stopping(); waited += 100) {
				struct pollfd p = { s, POLLOUT, 0 };
				if (poll(&p, 1, 100) > 0) {
					int err = 0;
					socklen_t len = sizeof(err);
					getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
					ok = err == 0;
					errno = err;
					break;
				}
			}
		}
		if (!ok) {
			note_error(strerror(errno));
			close(s);
			s = -1;
		}
	}
	freeaddrinfo(list);
	if (s < 0)
		return false;
	int one = 1;
	setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
	std::lock_guard<std::mutex> guard(mutex);
	if (stop) {
		close(s);
		return false;
	}
	fd = s;
	return true;
}

bool server_conn::send_text(const std::string &text) {
	std::lock_guard<std::mutex> writer(write_mutex);
	int s;
	{
		std::lock_guard<std::mutex> guard(mutex);
		s = fd;
	}
	if (s < 0)
		return false;
	size_t done = 0;
	while (done < text.size()) {
		ssize_t n = send(s, text.data() + done, text.size() - done, MSG_NOSIGNAL);
		if (n > 0) {
			done += (size_t)n;
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		struct pollfd p = { s, POLLOUT, 0 };
		if (n < 0 && errno == EAGAIN && poll(&p, 1, write_timeout_ms) > 0)
			continue;
		// A half-written element would corrupt the stream: drop the connection.
		indigo_error("%s:%d: sending failed, dropping the connection", host.c_str(), port);
		shutdown(s, SHUT_RDWR);
		return false;
	}
	return true;
}

void server_conn::set_connected(bool connected) {
	indigo_device *adapter = nullptr;
	{
		std::lock_guard<std::mutex> guard(mutex);
		if (connected) {
			adapters.push_back(std::make_unique<indigo_device>());
			adapter = adapters.back().get();
			memset(adapter, 0, sizeof(*adapter));
			bounded_copy(adapter->name, name.c_str(), sizeof(adapter->name));
			adapter->version = version;
			adapter->is_remote = true;
		}
	}
	__atomic_store_n(&entry->protocol_adapter, adapter, __ATOMIC_SEQ_CST);
	std::lock_guard<std::mutex> guard(mutex);
	if (connection_status)
		__atomic_store_n(connection_status, connected && !stop, __ATOMIC_SEQ_CST);
}

bool server_conn::wait_reconnect() {
	int delay;
	{
		indigo_bus &bus = indigo_bus::get();
		std::lock_guard<std::mutex> guard(bus.mutex);
		if (!bus.started)
			return false;
		delay = bus.reconnect_ms;
	}
	std::unique_lock<std::mutex> lock(mutex);
	cv.wait_for(lock, std::chrono::milliseconds(delay), [&] { return stop; });
	return !stop;
}

void server_conn::reader_main(std::shared_ptr<server_conn> conn) {
	indigo_bus &bus = indigo_bus::get();
	do {
		if (conn->stopping())
			break;
		if (conn->open_socket()) {
			conn->version = INDIGO_VERSION_LEGACY;
			conn->last_error.clear();
			conn->property_count = 0;
			conn->set_connected(true);
			indigo_debug("connected to %s:%d", conn->host.c_str(), conn->port);
			conn->session();
			{
				std::lock_guard<std::mutex> writer(conn->write_mutex);
				std::lock_guard<std::mutex> guard(conn->mutex);
				close(conn->fd);
				conn->fd = -1;
			}
			conn->set_connected(false);
			conn->drop_all_devices();
		}
		bus.reap(false);
	} while (conn->wait_reconnect());
	conn->drop_all_devices();
	{
		std::lock_guard<std::mutex> guard(bus.mutex);
		bus.live_readers--;
		if (conn->entry->internal == conn.get())
			conn->entry->internal = nullptr;
		bus.servers.erase(std::remove(bus.servers.begin(), bus.servers.end(), conn), bus.servers.end());
		bus.cv.notify_all();
	}
	std::lock_guard<std::mutex> guard(conn->mutex);
	conn->finished = true;
	conn->cv.notify_all();
}

void server_conn::session() {
	if (!send_text("<getProperties version='1.7' switch='2.0'/>\n"))
		return;
	xml_stream_parser parser = make_parser();
	std::vector<char> buffer(1 << 16);
	std::string reason;
	for (;;) {
		int s;
		{
			std::lock_guard<std::mutex> guard(mutex);
			if (stop)
				return;
			s = fd;
		}
		struct pollfd p = { s, POLLIN, 0 };
		int rc = poll(&p, 1, 250);
		if (rc == 0) {
			indigo_bus::get().reap(false);
			continue;
		}
		if (rc < 0 && errno == EINTR)
			continue;
		ssize_t n = rc < 0 ? -1 : recv(s, buffer.data(), buffer.size(), 0);
		if (n < 0 && (errno == EAGAIN || errno == EINTR))
			continue;
		if (n <= 0) {
			if (stopping())
				return;
			reason = parser.in_element() ? "connection closed in the middle of a message" : "connection closed";
			break;
		}
		if (!receive(parser, buffer.data(), (size_t)n)) {
			if (stopping())
				return;
			reason = parser.error();
			break;
		}
	}
	char message[512];
	snprintf(message, sizeof(message), "Server %s:%d: %s, connection dropped", host.c_str(), port, reason.c_str());
	last_error = reason;
	indigo_error("%s", message);
	deliver_message(nullptr, nullptr, message);
}

xml_stream_parser server_conn::make_parser() {
	// BLOB vectors may carry the largest BLOB in base64; other elements far less.
	size_t blob_element = (size_t)(indigo_client_blob_limit() / 3 * 4 + (1 << 16));
	return xml_stream_parser(std::min(blob_element, max_element), "BLOB", blob_element);
}

bool server_conn::receive(xml_stream_parser &parser, const char *data, size_t size) {
	return parser.feed(data, size, [this](xml_element &element) { return handle(element); });
}

// ---- elements -------------------------------------------------------------------

bool server_conn::handle(xml_element &element) {
	static const char *types[] = { nullptr, "Text", "Number", "Switch", "Light", "BLOB" };
	const std::string &tag = element.tag;
	for (int t = INDIGO_TEXT_VECTOR; t <= INDIGO_BLOB_VECTOR; t++) {
		std::string kind = std::string(types[t]) + "Vector";
		if (tag == "def" + kind)
			return handle_def(element, (indigo_property_type)t);
		if (tag == "set" + kind)
			return handle_set(element, (indigo_property_type)t);
	}
	if (tag == "delProperty")
		return handle_del(element);
	if (tag == "message")
		return handle_message(element);
	if (tag == "switchProtocol") {
		const char *v = element.attr("version");
		if (v && strcmp(v, "2.0") == 0)
			version = INDIGO_VERSION_2_0;
		std::lock_guard<std::mutex> guard(mutex);
		if (!adapters.empty())
			adapters.back()->version = version;
		return true;
	}
	indigo_debug("%s:%d: element <%.64s> ignored", host.c_str(), port, tag.c_str());
	return true;
}

static bool valid_name(const char *name) {
	return name && *name && strlen(name) < INDIGO_NAME_SIZE;
}

static void fill_header(indigo_property *p, const xml_element &e, bool definition) {
	if (definition) {
		bounded_copy(p->group, e.attr("group"), sizeof(p->group));
		bounded_copy(p->label, e.attr("label") ? e.attr("label") : e.attr("name"), sizeof(p->label));
		bounded_copy(p->hints, e.attr("hints"), sizeof(p->hints));
		const char *perm = e.attr("perm");
		p->perm = perm && strcmp(perm, "rw") == 0 ? INDIGO_RW_PERM : perm && strcmp(perm, "wo") == 0 ? INDIGO_WO_PERM : INDIGO_RO_PERM;
		const char *rule = e.attr("rule");
		p->rule = rule && strcmp(rule, "AtMostOne") == 0 ? INDIGO_AT_MOST_ONE_RULE : rule && strcmp(rule, "AnyOfMany") == 0 ? INDIGO_ANY_OF_MANY_RULE : INDIGO_ONE_OF_MANY_RULE;
	}
	double timeout;
	if (e.attr("timeout") && parse_number(e.attr("timeout"), &timeout))
		p->timeout = timeout;
}

bool server_conn::handle_def(xml_element &element, indigo_property_type type) {
	const char *dev = element.attr("device"), *name = element.attr("name");
	if (!valid_name(dev) || !valid_name(name) || strlen(dev) + suffix.size() >= INDIGO_NAME_SIZE) {
		indigo_error("%s:%d: <%s> without a valid device or name", host.c_str(), port, element.tag.c_str());
		return false;
	}
	indigo_property_state state = INDIGO_IDLE_STATE;
	if (element.attr("state") && !parse_state(element.attr("state"), &state)) {
		indigo_error("%s:%d: %s.%s: unknown state", host.c_str(), port, dev, name);
		return false;
	}
	std::string url_base = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
	std::vector<parsed_item> items;
	std::string error;
	for (auto &child : element.children) {
		if (child.tag != item_tag(type, true))
			continue;
		if ((int)items.size() >= max_items || !parse_item(child, type, true, url_base, (items.emplace_back(), items.back()), error)) {
			indigo_error("%s:%d: %s.%s: %s", host.c_str(), port, dev, name, error.empty() ? "too many items" : error.c_str());
			return false;
		}
	}
	if (!find_device(dev, false) && devices.size() >= max_properties) {
		indigo_error("%s:%d: too many devices", host.c_str(), port);
		return false;
	}
	remote_device *device = find_device(dev, true);
	auto it = std::find_if(device->properties.begin(), device->properties.end(), [&](indigo_property *p) { return strcmp(p->name, name) == 0; });
	if (it == device->properties.end() && ++property_count > max_properties) {
		indigo_error("%s:%d: too many properties", host.c_str(), port);
		return false;
	}
	indigo_property *property = it == device->properties.end() ? nullptr : *it;
	bool same = property && property->type == type && property->count == (int)items.size();
	for (int i = 0; same && i < (int)items.size(); i++)
		same = items[i].name == property->items[i].name;
	if (property && !same) {
		// The item set changed: the old record goes away, a new one takes its place.
		indigo_bus::get().deliver([&](indigo_client *c) {
			if (c->delete_property)
				c->delete_property(c, &device->device, property, nullptr);
		});
		device->properties.erase(std::find(device->properties.begin(), device->properties.end(), property));
		indigo_bus::get().retire(property, std::move(device->retired_texts[property]));
		device->retired_texts.erase(property);
		property = nullptr;
	}
	if (!property) {
		property = (indigo_property *)calloc(1, indigo_property_size((int)items.size()));
		if (!property) {
			indigo_error("%s:%d: out of memory", host.c_str(), port);
			return false;
		}
		bounded_copy(property->device, device->device.name, sizeof(property->device));
		bounded_copy(property->name, name, sizeof(property->name));
		property->type = type;
		property->version = version;
		property->allocated_count = property->count = (int)items.size();
		device->properties.push_back(property);
	}
	std::vector<char *> &texts = device->retired_texts[property];
	fill_header(property, element, true);
	property->state = state;
	for (size_t i = 0; i < items.size(); i++)
		apply_item(&property->items[i], items[i], type, true, texts);
	const char *message = element.attr("message");
	indigo_bus::get().deliver([&](indigo_client *c) {
		if (c->define_property)
			c->define_property(c, &device->device, property, message);
	});
	return true;
}

bool server_conn::handle_set(xml_element &element, indigo_property_type type) {
	const char *dev = element.attr("device"), *name = element.attr("name");
	if (!valid_name(dev) || !valid_name(name)) {
		indigo_error("%s:%d: <%s> without a valid device or name", host.c_str(), port, element.tag.c_str());
		return false;
	}
	indigo_property_state state = INDIGO_IDLE_STATE;
	const char *state_text = element.attr("state");
	if (state_text && !parse_state(state_text, &state)) {
		indigo_error("%s:%d: %s.%s: unknown state", host.c_str(), port, dev, name);
		return false;
	}
	remote_device *device = find_device(dev, false);
	indigo_property *property = nullptr;
	if (device)
		for (indigo_property *p : device->properties)
			if (strcmp(p->name, name) == 0)
				property = p;
	if (!property || property->type != type) {
		indigo_debug("%s:%d: %s.%s is not defined, update ignored", host.c_str(), port, dev, name);
		return true;
	}
	std::string url_base = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
	std::vector<parsed_item> items;
	std::string error;
	for (auto &child : element.children) {
		if (child.tag != item_tag(type, false))
			continue;
		if ((int)items.size() >= max_items || !parse_item(child, type, false, url_base, (items.emplace_back(), items.back()), error)) {
			indigo_error("%s:%d: %s.%s: %s", host.c_str(), port, dev, name, error.empty() ? "too many items" : error.c_str());
			return false;
		}
	}
	std::vector<char *> &texts = device->retired_texts[property];
	if (state_text)
		property->state = state;
	fill_header(property, element, false);
	for (auto &in : items)
		for (int i = 0; i < property->count; i++)
			if (in.name == property->items[i].name)
				apply_item(&property->items[i], in, type, false, texts);
	const char *message = element.attr("message");
	indigo_bus::get().deliver([&](indigo_client *c) {
		if (c->update_property)
			c->update_property(c, &device->device, property, message);
	});
	return true;
}

bool server_conn::handle_del(xml_element &element) {
	const char *dev = element.attr("device"), *name = element.attr("name");
	if (!valid_name(dev)) {
		indigo_error("%s:%d: <delProperty> without a valid device", host.c_str(), port);
		return false;
	}
	remote_device *device = find_device(dev, false);
	if (!device)
		return true;
	const char *message = element.attr("message");
	if (!name || !*name) {
		drop_device(device, message);
		return true;
	}
	auto it = std::find_if(device->properties.begin(), device->properties.end(), [&](indigo_property *p) { return strcmp(p->name, name) == 0; });
	if (it == device->properties.end())
		return true;
	indigo_property *property = *it;
	indigo_bus::get().deliver([&](indigo_client *c) {
		if (c->delete_property)
			c->delete_property(c, &device->device, property, message);
	});
	device->properties.erase(std::find(device->properties.begin(), device->properties.end(), property));
	indigo_bus::get().retire(property, std::move(device->retired_texts[property]));
	device->retired_texts.erase(property);
	property_count--;
	return true;
}

bool server_conn::handle_message(xml_element &element) {
	const char *dev = element.attr("device"), *message = element.attr("message");
	if (!message)
		return true;
	if (dev && !valid_name(dev)) {
		indigo_error("%s:%d: <message> with an invalid device", host.c_str(), port);
		return false;
	}
	deliver_message(dev, IDLE_PROPERTY, message);
	return true;
}

// A device message reaches send_message with a header-only record of the
// device named like the state-only property; a message without a device
// gets no device and no property.
void server_conn::deliver_message(const char *raw_device, indigo_property *state_property, const char *message) {
	indigo_device *device = nullptr;
	indigo_device temp_device = {};
	indigo_property header = {};
	indigo_property *property = nullptr;
	if (raw_device) {
		remote_device *known = find_device(raw_device, false);
		if (known)
			device = &known->device;
		else {
			snprintf(temp_device.name, sizeof(temp_device.name), "%s%s", raw_device, suffix.c_str());
			temp_device.version = version;
			temp_device.is_remote = true;
			device = &temp_device;
		}
		bounded_copy(header.device, device->name, sizeof(header.device));
		bounded_copy(header.name, state_property->name, sizeof(header.name));
		header.state = state_property->state;
		property = &header;
	}
	indigo_bus::get().deliver([&](indigo_client *c) {
		if (c->send_message)
			c->send_message(c, device, property, message);
	});
}

remote_device *server_conn::find_device(const char *raw_name, bool create) {
	auto it = devices.find(raw_name);
	if (it != devices.end())
		return it->second.get();
	if (!create)
		return nullptr;
	auto device = std::make_unique<remote_device>();
	device->raw_name = raw_name;
	snprintf(device->device.name, sizeof(device->device.name), "%s%s", raw_name, suffix.c_str());
	device->device.version = version;
	device->device.is_remote = true;
	remote_device *result = device.get();
	devices[raw_name] = std::move(device);
	indigo_bus &bus = indigo_bus::get();
	std::lock_guard<std::mutex> guard(bus.mutex);
	bus.routes[result->device.name] = { weak_from_this(), raw_name };
	return result;
}

void server_conn::drop_device(remote_device *device, const char *message) {
	indigo_property header = {};
	bounded_copy(header.device, device->device.name, sizeof(header.device));
	indigo_property *all = &header;  // a record with items cannot be captured itself
	indigo_bus &bus = indigo_bus::get();
	bus.deliver([&](indigo_client *c) {
		if (c->delete_property)
			c->delete_property(c, &device->device, all, message);
	});
	{
		std::lock_guard<std::mutex> guard(bus.mutex);
		auto route = bus.routes.find(device->device.name);
		if (route != bus.routes.end() && route->second.conn.lock().get() == this)
			bus.routes.erase(route);
	}
	property_count -= std::min(property_count, device->properties.size());
	for (indigo_property *p : device->properties) {
		bus.retire(p, std::move(device->retired_texts[p]));
		device->retired_texts.erase(p);
	}
	for (auto &left : device->retired_texts)
		bus.retire(nullptr, std::move(left.second));
	devices.erase(device->raw_name);
}

void server_conn::drop_all_devices() {
	while (!devices.empty())
		drop_device(devices.begin()->second.get(), nullptr);
}
