// INDIGO layer, client side: the reader thread of one server connection. It
// connects (and reconnects), reads the XML stream, keeps the server's property
// records and delivers the callbacks.
#include "indigo_bus.h"

#include <algorithm>
#include <charconv>
#include <climits>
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

// Items read from one element at most; parse_items fails the element past this count.
const int max_items = 10000;
// 64 MiB cap on a buffered element; make_parser gives BLOB vectors their own limit.
const size_t max_element = 64u << 20;     // any element but a BLOB vector
// Also caps the number of devices per connection in handle_def.
const size_t max_properties = 100000;     // per connection
// The connect wait is polled in 100 ms steps, so at most about 50 polls, each checking for stop.
const int connect_timeout_ms = 5000;
const int write_timeout_ms = 10000;
const auto reap_interval = std::chrono::milliseconds(100);

std::string_view trimmed(std::string_view text) {
	// Strips space, tab, CR and LF at both ends; an all-blank text gives an empty view.
	size_t b = text.find_first_not_of(" \t\r\n");
	if (b == std::string_view::npos)
		return std::string_view();
	size_t e = text.find_last_not_of(" \t\r\n");
	return text.substr(b, e - b + 1);
}

// Numbers in the C locale whatever the process locale; sexagesimal text too.
bool parse_number(std::string_view text, double *value) {
	// from_chars always parses in the C locale. It rejects a leading '+', which is why the sign is
	// removed first.
	text = trimmed(text);
	if (!text.empty() && text[0] == '+')
		text.remove_prefix(1);
	const char *e = text.data() + text.size();
	auto r = std::from_chars(text.data(), e, *value);
	// The whole text must be consumed: "1.5x" fails here and goes on to the fallback.
	if (r.ec == std::errc() && r.ptr == e && !text.empty())
		return true;
	char buffer[80];
	// The fallback needs a terminated copy, so texts of 80 characters or more are refused; a NaN
	// from indigo_stod counts as unreadable.
	if (text.empty() || text.size() >= sizeof(buffer))
		return false;
	memcpy(buffer, text.data(), text.size());
	buffer[text.size()] = 0;
	double v = indigo_stod(buffer);
	if (std::isnan(v))
		return false;
	*value = v;
	return true;
}

bool parse_number(const char *text, double *value) {
	return text && parse_number(std::string_view(text), value);
}

// A byte count: decimal digits only (no sign, fraction, exponent, "nan" or
// "inf"), at most limit.
bool parse_size(const char *text, long long limit, long *size) {
	std::string_view t = trimmed(text ? text : "");
	// At most 18 digits keeps the value below 10^18, under LLONG_MAX, so from_chars cannot
	// overflow. "  512 " gives 512, while "-1", "1e3" and "" fail.
	if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string_view::npos)
		return false;
	long long v = 0;
	std::from_chars(t.data(), t.data() + t.size(), v);
	// The LONG_MAX test matters where long is 32 bits.
	if (v > limit || v > LONG_MAX)
		return false;
	*size = (long)v;
	return true;
}

bool parse_state(std::string_view text, indigo_property_state *state) {
	text = trimmed(text);
	static const struct { const char *name; indigo_property_state state; } names[] = {
		{ "Idle", INDIGO_IDLE_STATE }, { "Ok", INDIGO_OK_STATE }, { "Busy", INDIGO_BUSY_STATE }, { "Alert", INDIGO_ALERT_STATE }
	};
	// The match is exact and case-sensitive after trimming, so "ok" fails.
	for (auto &n : names)
		if (text == n.name) {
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
	// '=' also lands here; base64_decode handles padding before calling this.
	return -1;
}

// Decodes base64, skipping white space; false on any other character or when
// the result would exceed limit bytes.
bool base64_decode(std::string_view in, std::string &out, long long limit) {
	// Every 4 characters give at most 3 bytes, plus 3 bytes of slack. Skipped white space only
	// lowers the real count.
	out.resize(in.size() / 4 * 3 + 3);
	char *o = &out[0];
	size_t n = 0;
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
		// After any '=', a further data character fails; trailing '=' and white space are
		// accepted.
		if (v < 0 || padding)
			return false;
		// Only the low bits matter, because a byte is taken from acc >> bits with bits below 8.
		// Characters with values 0 and 16 give 12 bits and one byte, 16 >> 4 = 1, and the 4
		// leftover bits are dropped.
		acc = (acc << 6) | (unsigned)v;
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			// The limit is checked before each byte, so oversized data fails as soon as it passes
			// the limit.
			if ((long long)n >= limit)
				return false;
			o[n++] = (char)((acc >> bits) & 0xFF);
		}
	}
	out.resize(n);
	return true;
}

const char *item_tag(indigo_property_type type, bool definition) {
	static const char *def_tags[] = { "", "defText", "defNumber", "defSwitch", "defLight", "defBLOB" };
	static const char *one_tags[] = { "", "oneText", "oneNumber", "oneSwitch", "oneLight", "oneBLOB" };
	// Indexed by indigo_property_type: definitions use the def tags, updates the one tags.
	return definition ? def_tags[type] : one_tags[type];
}

// Stores a text of any length: the first part in value, the whole in long_value
// when it does not fit. A long buffer that is no longer needed becomes the
// item's spare; one too small is retired (a reader may still hold it).
// bytes follows the buffers this item holds.
void store_text(indigo_item *item, std::string_view text, char *&spare, std::vector<void *> &retired, long long &bytes) {
	// The head is at most one byte short of the fixed buffer, so value always ends in NUL.
	size_t head = std::min(text.size(), sizeof(item->text.value) - 1);
	if (head)
		memcpy(item->text.value, text.data(), head);
	item->text.value[head] = 0;
	// length is the full text length, not the head's.
	item->text.length = (long)text.size();
	char *buffer = item->text.long_value;
	// The text fits the fixed buffer. A long buffer becomes the spare if there is none; otherwise
	// it is retired and no longer counted in bytes.
	if (text.size() < sizeof(item->text.value)) {
		if (buffer && !spare)
			spare = buffer;
		else if (buffer) {
			bytes -= (long long)malloc_usable_size(buffer);
			retired.push_back(buffer);
		}
		item->text.long_value = nullptr;
		return;
	}
	// An item without its own long buffer takes the spare, if any.
	if (!buffer) {
		buffer = spare;
		spare = nullptr;
	}
	size_t capacity = buffer ? malloc_usable_size(buffer) : 0;
	// The capacity must exceed the size to hold the NUL. Growth at least doubles: capacity 300 and
	// a 400-byte text give malloc(max(401, 600)) = 600.
	if (capacity <= text.size()) {
		if (buffer) {
			bytes -= (long long)capacity;
			retired.push_back(buffer);
		}
		buffer = (char *)malloc(std::max(text.size() + 1, 2 * capacity));
		// On failure only the head remains in value, and length still reports the full size.
		if (!buffer) {
			item->text.long_value = nullptr;
			return;
		}
		// Counted by usable size, the same measure used when the buffer is later subtracted or
		// retired.
		bytes += (long long)malloc_usable_size(buffer);
	}
	memcpy(buffer, text.data(), text.size());
	buffer[text.size()] = 0;
	item->text.long_value = buffer;
}

// The fields of a new item that a reader may look at; the rest of the fixed
// buffers stays as the allocator gave it.
void init_item(indigo_item *item) {
	item->name[0] = item->label[0] = item->hints[0] = 0;
	item->sw.value = false;
	item->light.value = INDIGO_IDLE_STATE;
	item->number.format[0] = 0;
	item->number.min = item->number.max = item->number.step = item->number.value = item->number.target = 0;
	item->text.value[0] = 0;
	item->text.length = 0;
	item->text.long_value = nullptr;
	item->blob.format[0] = item->blob.url[0] = 0;
	item->blob.size = 0;
	item->blob.value = nullptr;
}

} // namespace

// ---- parsing of items ------------------------------------------------------------

// Empties an item for the next element; its string buffers are kept, but not
// one that held a large BLOB.
static void reset_item(parsed_item &item) {
	item.name = item.label = item.hints = item.format = item.blob_format = nullptr;
	item.sw = false;
	item.light = INDIGO_IDLE_STATE;
	item.value = item.target = item.min = item.max = item.step = 0;
	item.text = std::string_view();
	item.blob_url.clear();
	item.has_blob_url = item.has_blob_data = false;
	item.blob_size = 0;
	// A buffer over 1 MiB is released by swapping with an empty string, so one huge BLOB does not
	// hold memory in scratch. Smaller buffers are kept for reuse.
	if (item.blob_data.capacity() > (1u << 20))
		std::string().swap(item.blob_data);
	item.blob_data.clear();
	// Stays -1 until parse_items matches the item to a record item.
	item.index = -1;
}

// Reads one item; false with error when it cannot be read. warning gets what
// was refused without refusing the item.
static bool parse_item(const xml_element &child, indigo_property_type type, bool definition, const std::string &url_base, parsed_item &out, std::string &error, std::string &warning) {
	const char *name = child.attr("name");
	if (!name || !*name || strlen(name) >= INDIGO_NAME_SIZE) {
		error = "item without a valid name";
		return false;
	}
	// out keeps pointers and views into child, so scratch is valid only while the element lives.
	out.name = name;
	if (definition) {
		// label falls back to the item name, hints to empty.
		out.label = child.attr("label") ? child.attr("label") : name;
		out.hints = child.attr("hints") ? child.attr("hints") : "";
	}
	std::string_view text = trimmed(child.text);
	switch (type) {
	case INDIGO_TEXT_VECTOR:
		out.text = text;
		break;
	case INDIGO_NUMBER_VECTOR:
		if (!parse_number(text, &out.value)) {
			error = std::string("unreadable number in ") + name;
			return false;
		}
		// target equals value when the element has no target attribute.
		out.target = out.value;
		if (child.attr("target") && !parse_number(child.attr("target"), &out.target)) {
			error = std::string("unreadable target in ") + name;
			return false;
		}
		if (definition) {
			out.format = child.attr("format") ? child.attr("format") : "%g";
			if ((child.attr("min") && !parse_number(child.attr("min"), &out.min)) || (child.attr("max") && !parse_number(child.attr("max"), &out.max)) || (child.attr("step") && !parse_number(child.attr("step"), &out.step))) {
				error = std::string("unreadable limits in ") + name;
				return false;
			}
		}
		break;
	case INDIGO_SWITCH_VECTOR:
		// Only the exact words On and Off after trimming; anything else fails the item.
		if (text != "On" && text != "Off") {
			error = std::string("unreadable switch in ") + name;
			return false;
		}
		out.sw = text == "On";
		break;
	case INDIGO_LIGHT_VECTOR:
		if (!parse_state(text, &out.light)) {
			error = std::string("unreadable light in ") + name;
			return false;
		}
		break;
	case INDIGO_BLOB_VECTOR: {
		if (definition)
			break;
		// One limit bounds both the announced size and the decoded data.
		long long limit = indigo_client_blob_limit();
		out.blob_format = child.attr("format") ? child.attr("format") : "";
		if (child.attr("size") && !parse_size(child.attr("size"), limit, &out.blob_size)) {
			error = std::string("unreadable or oversized BLOB size in ") + name;
			return false;
		}
		const char *url = child.attr("url");
		if (url) {
			// Only the path is kept: the data come from the server that sent the URL.
			std::string host, path;
			int port;
			out.has_blob_url = true;
			if (*url && indigo_client_split_url(url, &host, &port, &path)) {
				// url_base plus the path must fit blob.url with its NUL. A longer one produces a
				// warning, and the item is kept with has_blob_url set and an empty URL.
				if (url_base.size() + path.size() < sizeof(((indigo_item *)nullptr)->blob.url))
					out.blob_url = url_base + path;
				else
					warning = std::string("BLOB ") + name + ": URL longer than 511 bytes refused";
			} else if (*url)
				indigo_error("BLOB %s: URL '%.200s' ignored", name, url);
			// A URL item skips base64 decoding of the element text.
			break;
		}
		if (!base64_decode(text, out.blob_data, limit)) {
			error = std::string("bad or oversized BLOB data in ") + name;
			return false;
		}
		if (child.attr("len")) {
			long len;
			// len may shorten the decoded data but never extend it: 6 decoded bytes with len 4
			// keep 4, while len 7 fails.
			if (!parse_size(child.attr("len"), (long long)out.blob_data.size(), &len)) {
				error = std::string("BLOB length does not match its data in ") + name;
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

// Applies one item; bytes follows the buffers the record holds.
static void apply_item(indigo_item *item, const parsed_item &in, indigo_property_type type, bool definition, char *&spare, std::vector<void *> &retired, long long &bytes) {
	if (definition) {
		// Names, labels and hints are written only by definitions; updates find items by name.
		bounded_copy(item->name, in.name, sizeof(item->name));
		bounded_copy(item->label, in.label, sizeof(item->label));
		bounded_copy(item->hints, in.hints, sizeof(item->hints));
	}
	switch (type) {
	case INDIGO_TEXT_VECTOR:
		store_text(item, in.text, spare, retired, bytes);
		break;
	case INDIGO_NUMBER_VECTOR:
		if (definition) {
			bounded_copy(item->number.format, in.format, sizeof(item->number.format));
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
		bounded_copy(item->blob.format, in.blob_format, sizeof(item->blob.format));
		// A URL replaces any stored data, and the old data is retired and no longer counted.
		if (in.has_blob_url) {
			// A URL item has no data here: its size is the one announced.
			bounded_copy(item->blob.url, in.blob_url.c_str(), sizeof(item->blob.url));
			item->blob.size = in.blob_size;
			if (item->blob.value) {
				bytes -= (long long)malloc_usable_size(item->blob.value);
				retired.push_back(item->blob.value);
				item->blob.value = nullptr;
			}
		}
		if (in.has_blob_data) {
			// At least 1 byte, so an empty BLOB still gets a non-null value. On failure, value is
			// null and size 0, and the old data is retired anyway.
			void *data = malloc(in.blob_data.size() ? in.blob_data.size() : 1);
			if (data)
				memcpy(data, in.blob_data.data(), in.blob_data.size());
			if (item->blob.value) {
				bytes -= (long long)malloc_usable_size(item->blob.value);
				retired.push_back(item->blob.value);
			}
			item->blob.value = data;
			item->blob.size = data ? (long)in.blob_data.size() : 0;
			bytes += data ? (long long)malloc_usable_size(data) : 0;
		}
		break;
	}
}

// ---- connection ----------------------------------------------------------------

void server_conn::request_stop() {
	// Taking mutex serialises this with set_connected, so the flags cannot turn true after stop.
	std::lock_guard<std::mutex> guard(mutex);
	stop = true;
	// The caller's flag reads false from now on and is never written again,
	// even by a reader that is still inside a callback.
	set_connection_status(false);
	connection_status.clear();
	// shutdown wakes the reader out of poll or recv; only the reader closes fd.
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
	// Compares text, so a reconnect loop failing the same way logs once until the reason changes.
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
	// Tries each resolved address in turn until one connects, checking for stop between them.
	for (struct addrinfo *a = list; a && s < 0 && !stopping(); a = a->ai_next) {
		// Non-blocking, so the connect can be bounded by connect_timeout_ms and interrupted by
		// stop.
		s = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
		if (s < 0)
			continue;
		if (connect(s, a->ai_addr, a->ai_addrlen) == 0)
			break;
		bool ok = false;
		if (errno == EINPROGRESS) {
			// If the time runs out or stop comes first, ok stays false and the socket is closed
			// below.
			for (int waited = 0; waited < connect_timeout_ms && !stopping(); waited += 100) {
				struct pollfd p = { s, POLLOUT, 0 };
				if (poll(&p, 1, 100) > 0) {
					int err = 0;
					socklen_t len = sizeof(err);
					// SO_ERROR holds the outcome of the pending connect; it goes into errno so
					// note_error reports it.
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
	// Small XML elements go out without Nagle delay.
	setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
	std::lock_guard<std::mutex> guard(mutex);
	// A stop during connect found fd unset, so request_stop could not shut this socket; it is
	// closed here instead.
	if (stop) {
		close(s);
		return false;
	}
	fd = s;
	return true;
}

bool server_conn::send_text(const std::string &text) {
	// write_mutex keeps whole elements from interleaving between senders. fd is read under mutex
	// because the reader resets it.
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
		// EINTR retries at once; EAGAIN waits up to write_timeout_ms for buffer space.
		if (n < 0 && errno == EINTR)
			continue;
		struct pollfd p = { s, POLLOUT, 0 };
		if (n < 0 && errno == EAGAIN && poll(&p, 1, write_timeout_ms) > 0)
			continue;
		// A half-written element would corrupt the stream: drop the connection.
		indigo_error("%s:%d: sending failed, dropping the connection", host.c_str(), port);
		// shutdown rather than close: the reader owns fd and closes it after seeing the stream
		// end.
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
			// Each connection gets a fresh zeroed adapter; earlier ones stay in adapters, so a
			// pointer read from entry before stays valid.
			adapters.push_back(std::make_unique<indigo_device>());
			adapter = adapters.back().get();
			memset(adapter, 0, sizeof(*adapter));
			bounded_copy(adapter->name, name.c_str(), sizeof(adapter->name));
			adapter->version = version;
			adapter->is_remote = true;
		}
	}
	// Published atomically outside mutex; null while disconnected.
	__atomic_store_n(&entry->protocol_adapter, adapter, __ATOMIC_SEQ_CST);
	std::lock_guard<std::mutex> guard(mutex);
	// Once stop is set, the flags stay false even after a late connect.
	set_connection_status(connected && !stop);
}

// Both under mutex.
void server_conn::set_connection_status(bool state) {
	// connected_state lets add_connection_status give a new flag the current value.
	connected_state = state;
	for (bool *flag : connection_status)
		__atomic_store_n(flag, state, __ATOMIC_SEQ_CST);
}

void server_conn::add_connection_status(bool *flag) {
	// Refused after stop, because request_stop has emptied the list; a duplicate is ignored, and a
	// new flag gets the state at once.
	if (flag == nullptr || stop)
		return;
	for (bool *known : connection_status)
		if (known == flag)
			return;
	connection_status.push_back(flag);
	__atomic_store_n(flag, connected_state, __ATOMIC_SEQ_CST);
}

bool server_conn::wait_reconnect() {
	int delay;
	{
		indigo_bus &bus = indigo_bus::get();
		std::lock_guard<std::mutex> guard(bus.mutex);
		// A stopped bus ends the reconnect loop.
		if (!bus.started)
			return false;
		delay = bus.reconnect_ms;
	}
	std::unique_lock<std::mutex> lock(mutex);
	// Wakes early when request_stop notifies cv; returns false only on stop.
	cv.wait_for(lock, std::chrono::milliseconds(delay), [&] { return stop; });
	return !stop;
}

void server_conn::reader_main(std::shared_ptr<server_conn> conn) {
	indigo_bus &bus = indigo_bus::get();
	do {
		if (conn->stopping())
			break;
		if (conn->open_socket()) {
			// Each connection starts in legacy protocol until the server answers with
			// switchProtocol.
			conn->version = INDIGO_VERSION_LEGACY;
			conn->last_error.clear();
			conn->property_count = 0;
			conn->set_connected(true);
			indigo_debug("connected to %s:%d", conn->host.c_str(), conn->port);
			// Exceptions stay inside this attempt, so the loop still closes the socket and
			// reconnects.
			try {
				conn->session();
			} catch (const std::exception &e) {
				indigo_error("%s:%d: %s, connection dropped", conn->host.c_str(), conn->port, e.what());
			}
			{
				// write_mutex first, as in send_text, so a send in progress ends before fd closes.
				std::lock_guard<std::mutex> writer(conn->write_mutex);
				std::lock_guard<std::mutex> guard(conn->mutex);
				close(conn->fd);
				conn->fd = -1;
			}
			// Flags turn false before the devices are dropped and clients are told.
			conn->set_connected(false);
			conn->drop_all_devices();
		}
		// Runs after every attempt, including failed connects.
		bus.reap(false);
	} while (conn->wait_reconnect());
	// Needed when the loop left before any session; otherwise devices are already empty.
	conn->drop_all_devices();
	{
		std::lock_guard<std::mutex> guard(bus.mutex);
		bus.live_readers--;
		// Cleared only while it still points at this connection.
		if (conn->entry->internal == conn.get())
			conn->entry->internal = nullptr;
		// The conn parameter keeps the object alive after its bus.servers entry is gone.
		bus.servers.erase(std::remove(bus.servers.begin(), bus.servers.end(), conn), bus.servers.end());
		bus.cv.notify_all();
	}
	std::lock_guard<std::mutex> guard(conn->mutex);
	// finished plus notify tells a waiter on cv that the reader has fully ended.
	conn->finished = true;
	conn->cv.notify_all();
}

void server_conn::session() {
	// If the request cannot be sent, session returns and the reader reconnects.
	if (!send_text("<getProperties version='1.7' switch='2.0'/>\n"))
		return;
	xml_stream_parser parser = make_parser();
	// Elements over the size limit are reported through skip while the stream continues.
	parser.set_skip_handler([this](const std::string &tag) {
		xml_element element;
		element.tag = tag;
		skip(element, "larger than the layer accepts");
	});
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
		// Deleted records are freed on a clock, however busy the stream.
		auto now = std::chrono::steady_clock::now();
		if (now - last_reap >= reap_interval) {
			last_reap = now;
			indigo_bus::get().reap(false);
		}
		struct pollfd p = { s, POLLIN, 0 };
		// 100 ms polls let stop and reaping be checked even on a silent stream.
		int rc = poll(&p, 1, 100);
		if (rc == 0)
			continue;
		if (rc < 0 && errno == EINTR)
			continue;
		// A poll error is treated like a failed recv, and its errno decides below.
		ssize_t n = rc < 0 ? -1 : recv(s, buffer.data(), buffer.size(), 0);
		if (n < 0 && (errno == EAGAIN || errno == EINTR))
			continue;
		// 0 is a peer close. On stop, it returns quietly because request_stop shut the socket.
		if (n <= 0) {
			if (stopping())
				return;
			reason = parser.in_element() ? "connection closed in the middle of a message" : "connection closed";
			break;
		}
		bool ok;
		try {
			ok = receive(parser, buffer.data(), (size_t)n);
		} catch (const std::exception &e) {
			// Out of memory, most likely: the stream cannot be followed any more.
			ok = false;
			reason = std::string("the stream cannot be read (") + e.what() + ")";
		}
		if (!ok) {
			if (stopping())
				return;
			if (reason.empty())
				reason = parser.error();
			break;
		}
	}
	char message[512];
	snprintf(message, sizeof(message), "Server %s:%d: %s, connection dropped", host.c_str(), port, reason.c_str());
	// Kept so a following connect failure with the same text is not logged again.
	last_error = reason;
	indigo_error("%s", message);
	// Clients get the drop as a message with no device and no property.
	deliver_message(nullptr, nullptr, message);
}

xml_stream_parser server_conn::make_parser() {
	// BLOB vectors may carry the largest BLOB in base64; other elements far less.
	size_t blob_element = (size_t)(indigo_client_blob_limit() / 3 * 4 + (1 << 16));
	return xml_stream_parser(std::min(blob_element, max_element), "BLOB", blob_element);
}

bool server_conn::receive(xml_stream_parser &parser, const char *data, size_t size) {
	// handle always returns true, so feed fails only on parser errors.
	return parser.feed(data, size, [this](xml_element &element) { return handle(element); });
}

// ---- elements -------------------------------------------------------------------

// Type of a "def...Vector" or "set...Vector" tag after its three-letter prefix.
static indigo_property_type vector_type(const char *rest) {
	static const char *kinds[] = { nullptr, "TextVector", "NumberVector", "SwitchVector", "LightVector", "BLOBVector" };
	for (int t = INDIGO_TEXT_VECTOR; t <= INDIGO_BLOB_VECTOR; t++)
		if (rest[0] == kinds[t][0] && strcmp(rest, kinds[t]) == 0)
			return (indigo_property_type)t;
	return (indigo_property_type)0;
}

bool server_conn::handle(xml_element &element) {
	const std::string &tag = element.tag;
	// Only def or set tags with a known vector type are handled here; other def or set tags fall
	// through and are ignored.
	if (tag.size() > 3 && (tag.compare(0, 3, "def") == 0 || tag.compare(0, 3, "set") == 0)) {
		indigo_property_type type = vector_type(tag.c_str() + 3);
		if (type && tag[0] == 'd')
			handle_def(element, type);
		else if (type)
			handle_set(element, type);
		if (type)
			return true;
	}
	if (tag == "delProperty")
		handle_del(element);
	else if (tag == "message")
		handle_message(element);
	else if (tag == "switchProtocol") {
		const char *v = element.attr("version");
		// Only "2.0" switches protocols; other values leave version as it was.
		if (v && strcmp(v, "2.0") == 0)
			version = INDIGO_VERSION_2_0;
		std::lock_guard<std::mutex> guard(mutex);
		// Only the newest adapter follows; devices created earlier keep the version they were made
		// with.
		if (!adapters.empty())
			adapters.back()->version = version;
	} else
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
		// perm defaults to read-only, rule to OneOfMany.
		p->perm = perm && strcmp(perm, "rw") == 0 ? INDIGO_RW_PERM : perm && strcmp(perm, "wo") == 0 ? INDIGO_WO_PERM : INDIGO_RO_PERM;
		const char *rule = e.attr("rule");
		p->rule = rule && strcmp(rule, "AtMostOne") == 0 ? INDIGO_AT_MOST_ONE_RULE : rule && strcmp(rule, "AnyOfMany") == 0 ? INDIGO_ANY_OF_MANY_RULE : INDIGO_ONE_OF_MANY_RULE;
	}
	double timeout;
	// timeout changes only for a finite, non-negative value, in definitions and updates alike.
	if (e.attr("timeout") && parse_number(e.attr("timeout"), &timeout) && std::isfinite(timeout) && timeout >= 0)
		p->timeout = timeout;
}

// An element that cannot be used is left out with a message; the connection
// and every record stay as they were.
void server_conn::skip(const xml_element &element, const std::string &why, bool skipped) {
	const char *dev = element.attr("device"), *name = element.attr("name");
	char message[512];
	// Each part has a precision cap so the text fits the 512-byte buffer, e.g. "<defTextVector>
	// dev.name skipped: why".
	snprintf(message, sizeof(message), "Server %s:%d: <%.40s> %.64s%s%.64s%s%.200s", host.c_str(), port, element.tag.c_str(), dev ? dev : "", name ? "." : "", name ? name : "", skipped ? " skipped: " : ": ", why.c_str());
	indigo_error("%s", message);
	deliver_message(nullptr, nullptr, message);
}

// Reads the items of element into scratch; with a record, maps each to its
// item (unknown items get index -1). False with error when one cannot be read.
bool server_conn::parse_items(const xml_element &element, indigo_property_type type, const indigo_property *record, std::string &error) {
	if (url_base.empty())
		url_base = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
	// Definitions read def tags, updates one tags; other children are ignored.
	const char *tag = item_tag(type, record == nullptr);
	size_t count = 0;
	std::string warning;
	for (auto &child : element.children) {
		if (child.tag != tag)
			continue;
		if ((int)count >= max_items) {
			error = "too many items";
			return false;
		}
		// scratch only grows and its entries are reused, keeping their buffers.
		if (scratch.size() <= count)
			scratch.emplace_back();
		parsed_item &item = scratch[count++];
		reset_item(item);
		if (!parse_item(child, type, record == nullptr, url_base, item, error, warning)) {
			// Keeps only the items read before the bad one.
			scratch.resize(count - 1);
			return false;
		}
		if (!warning.empty()) {
			skip(element, warning, false);
			warning.clear();
		}
		if (!record)
			continue;
		// Items come in the record's order as a rule: try that place first.
		int hint = (int)count - 1;
		// The third item is first tried against record->items[2]; otherwise a linear scan runs.
		// Unknown names keep -1, and apply_items skips them.
		if (hint < record->count && strcmp(record->items[hint].name, item.name) == 0)
			item.index = hint;
		else
			for (int i = 0; i < record->count && item.index < 0; i++)
				if (strcmp(record->items[i].name, item.name) == 0)
					item.index = i;
	}
	scratch.resize(count);
	return true;
}

// Applies scratch to the record of info and counts the bytes it holds.
void server_conn::apply_items(record_info &info, bool definition) {
	indigo_property *property = info.property;
	std::vector<void *> retired;
	long long bytes = 0;
	for (size_t i = 0; i < scratch.size(); i++) {
		// Definition items map by position, because the record was built or matched in scratch
		// order.
		int index = definition ? (int)i : scratch[i].index;
		if (index < 0)
			continue;
		char *unused = nullptr;
		// Only text vectors have spare_texts; other types bind to a local null.
		char *&spare = property->type == INDIGO_TEXT_VECTOR ? info.spare_texts[(size_t)index] : unused;
		apply_item(&property->items[index], scratch[i], property->type, definition, spare, retired, bytes);
	}
	// bytes may be negative, so the sum is taken signed and converted back.
	info.bytes = (size_t)((long long)info.bytes + bytes);
	record_bytes = (size_t)((long long)record_bytes.load() + bytes);
	size_t retired_bytes = 0;
	for (void *b : retired)
		retired_bytes += malloc_usable_size(b);
	// Retired buffers are handed to the bus with their byte total instead of being freed here.
	indigo_bus::get().retire(nullptr, std::move(retired), retired_bytes);
}

// Bytes the texts and BLOB data of scratch may add to a record at most.
static size_t growth(const std::vector<parsed_item> &items) {
	size_t bytes = 0;
	for (auto &item : items)
		bytes += (item.text.size() >= INDIGO_VALUE_SIZE ? 2 * item.text.size() + 64 : 0) + item.blob_data.size();
	return bytes;
}

indigo_property *server_conn::new_record(remote_device *device, const char *name, indigo_property_type type) {
	int count = (int)scratch.size();
	size_t size = indigo_property_size(count);
	indigo_property *property = (indigo_property *)malloc(size);
	if (!property)
		return nullptr;
	// Only the header is zeroed; init_item prepares each trailing item.
	memset(property, 0, sizeof(indigo_property));
	for (int i = 0; i < count; i++)
		init_item(&property->items[i]);
	bounded_copy(property->device, device->device.name, sizeof(property->device));
	bounded_copy(property->name, name, sizeof(property->name));
	property->type = type;
	property->version = version;
	property->allocated_count = property->count = count;
	// The map key is a view into property->name, so the entry must be erased before the record is
	// retired.
	record_info &info = device->properties[std::string_view(property->name)];
	info.property = property;
	if (type == INDIGO_TEXT_VECTOR)
		info.spare_texts.assign((size_t)count, nullptr);
	// Starts at the allocation size; apply_items adds the buffers.
	info.bytes = size;
	record_bytes += size;
	property_count++;
	return property;
}

// Takes the record out of the device and keeps it for the grace period.
void server_conn::retire_record(remote_device *device, record_info &info) {
	indigo_property *property = info.property;
	std::vector<void *> buffers;
	for (char *t : info.spare_texts)
		if (t)
			buffers.push_back(t);
	size_t bytes = info.bytes;
	// Clamped so the counters cannot wrap below zero.
	record_bytes -= std::min(record_bytes.load(), bytes);
	property_count -= std::min<size_t>(property_count, 1);
	device->properties.erase(std::string_view(property->name));
	indigo_bus::get().retire(property, std::move(buffers), bytes);
}

void server_conn::handle_def(xml_element &element, indigo_property_type type) {
	const char *dev = element.attr("device"), *name = element.attr("name");
	// The suffixed device name must fit INDIGO_NAME_SIZE with its NUL.
	if (!valid_name(dev) || !valid_name(name) || strlen(dev) + suffix.size() >= INDIGO_NAME_SIZE)
		return skip(element, "no valid device or name");
	indigo_property_state state = INDIGO_IDLE_STATE;
	if (element.attr("state") && !parse_state(element.attr("state"), &state))
		return skip(element, "unknown state");
	std::string error;
	if (!parse_items(element, type, nullptr, error))
		return skip(element, error);
	remote_device *device = find_device(dev, false);
	auto found = device ? device->properties.find(std::string_view(name)) : std::unordered_map<std::string_view, record_info>::iterator();
	record_info *info = device && found != device->properties.end() ? &found->second : nullptr;
	indigo_property *property = info ? info->property : nullptr;
	// Same type, count and item names in order: the record is updated in place instead of
	// replaced.
	bool same = property && property->type == type && property->count == (int)scratch.size();
	for (size_t i = 0; same && i < scratch.size(); i++)
		same = strcmp(scratch[i].name, property->items[i].name) == 0;
	// Bytes of the old record that go away when it is replaced.
	size_t freed = property && !same ? info->bytes : 0;
	size_t need = (same ? 0 : indigo_property_size((int)scratch.size())) + growth(scratch);
	size_t limit;
	{
		indigo_bus &bus = indigo_bus::get();
		std::lock_guard<std::mutex> guard(bus.mutex);
		limit = bus.connection_limit;
	}
	// All limits are checked before find_device creates anything, so a refused element leaves no
	// trace.
	if (!property && property_count >= max_properties)
		return skip(element, "too many properties");
	// With a 100 MB limit, 99 MB in use and a 2 MB record replaced by 2.5 MB: 99 - 2 + 2.5 = 99.5,
	// accepted.
	if (record_bytes - std::min(record_bytes.load(), freed) + need > limit)
		return skip(element, "the server's properties would take more than " + std::to_string(limit >> 20) + " MB");
	if (!device && devices.size() >= max_properties)
		return skip(element, "too many devices");
	device = find_device(dev, true);
	if (property && !same) {
		// The item set changed: the old record goes away, a new one takes its place.
		indigo_bus::get().deliver([&](indigo_client *c) {
			if (c->delete_property)
				c->delete_property(c, &device->device, property, nullptr);
		});
		retire_record(device, *info);
		property = nullptr;
	}
	if (!property) {
		property = new_record(device, name, type);
		if (!property)
			return skip(element, "out of memory");
		// The old info pointed at the erased entry, or was null, so it is looked up again.
		info = &device->properties[std::string_view(property->name)];
	}
	// The header is rewritten on every definition, even when the record is reused.
	fill_header(property, element, true);
	property->state = state;
	apply_items(*info, true);
	const char *message = element.attr("message");
	indigo_bus::get().deliver([&](indigo_client *c) {
		if (c->define_property)
			c->define_property(c, &device->device, property, message);
	});
}

void server_conn::handle_set(xml_element &element, indigo_property_type type) {
	const char *dev = element.attr("device"), *name = element.attr("name");
	if (!valid_name(dev) || !valid_name(name))
		return skip(element, "no valid device or name");
	indigo_property_state state = INDIGO_IDLE_STATE;
	const char *state_text = element.attr("state");
	if (state_text && !parse_state(state_text, &state))
		return skip(element, "unknown state");
	remote_device *device = find_device(dev, false);
	record_info *info = nullptr;
	if (device) {
		auto it = device->properties.find(std::string_view(name));
		if (it != device->properties.end())
			info = &it->second;
	}
	indigo_property *property = info ? info->property : nullptr;
	// An update for an undefined or differently typed property gets only a debug line, with no
	// client message.
	if (!property || property->type != type) {
		indigo_debug("%s:%d: %s.%s is not defined, update ignored", host.c_str(), port, dev, name);
		return;
	}
	std::string error;
	if (!parse_items(element, type, property, error))
		return skip(element, error);
	size_t limit;
	{
		indigo_bus &bus = indigo_bus::get();
		std::lock_guard<std::mutex> guard(bus.mutex);
		limit = bus.connection_limit;
	}
	// Updates get no credit for freed bytes, only the growth estimate.
	if (record_bytes + growth(scratch) > limit)
		return skip(element, "the server's properties would take more than " + std::to_string(limit >> 20) + " MB");
	// Without a state attribute, the state is kept.
	if (state_text)
		property->state = state;
	fill_header(property, element, false);
	apply_items(*info, false);
	const char *message = element.attr("message");
	indigo_bus::get().deliver([&](indigo_client *c) {
		if (c->update_property)
			c->update_property(c, &device->device, property, message);
	});
}

void server_conn::handle_del(xml_element &element) {
	const char *dev = element.attr("device"), *name = element.attr("name");
	if (!valid_name(dev))
		return skip(element, "no valid device");
	remote_device *device = find_device(dev, false);
	if (!device)
		return;
	const char *message = element.attr("message");
	// A delProperty without a name removes the whole device.
	if (!name || !*name) {
		drop_device(device, message);
		return;
	}
	auto it = device->properties.find(std::string_view(name));
	if (it == device->properties.end())
		return;
	indigo_property *property = it->second.property;
	indigo_bus::get().deliver([&](indigo_client *c) {
		if (c->delete_property)
			c->delete_property(c, &device->device, property, message);
	});
	// The record is retired only after the delete callbacks have run.
	retire_record(device, it->second);
}

void server_conn::handle_message(xml_element &element) {
	const char *dev = element.attr("device"), *message = element.attr("message");
	if (!message)
		return;
	if (dev && !valid_name(dev))
		return skip(element, "no valid device");
	deliver_message(dev, IDLE_PROPERTY, message);
}

// A device message reaches send_message with a header-only record of the
// device named like the state-only property; a message without a device
// gets no device and no property.
void server_conn::deliver_message(const char *raw_device, indigo_property *state_property, const char *message) {
	indigo_device *device = nullptr;
	// Stands in for a device not yet known; it lives only for this call.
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
	// Keyed by the raw name, without the suffix.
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
	// Maps the suffixed name to this connection and the raw name; the weak pointer does not keep
	// the connection alive.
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
		// Erased only if the route still belongs to this connection.
		if (route != bus.routes.end() && route->second.conn.lock().get() == this)
			bus.routes.erase(route);
	}
	// retire_record erases each entry, so the loop ends.
	while (!device->properties.empty())
		retire_record(device, device->properties.begin()->second);
	// device is invalid after this line.
	devices.erase(device->raw_name);
}

void server_conn::drop_all_devices() {
	// drop_device erases each device, so the loop ends.
	while (!devices.empty())
		drop_device(devices.begin()->second.get(), nullptr);
}
