// Test helpers for everything built on the INDIGO client layer.
#include "indigo_test_support.h"

#include <cstdio>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Standard base64 with "=" padding. For "ab": v = 0x616200, whose six-bit groups 24, 22, 8 give
// "YWI", and the missing third byte gives "=", so "YWI=".
std::string base64(const std::string &in) {
	static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	for (size_t i = 0; i < in.size(); i += 3) {
		unsigned v = (unsigned char)in[i] << 16;
		if (i + 1 < in.size())
			v |= (unsigned char)in[i + 1] << 8;
		if (i + 2 < in.size())
			v |= (unsigned char)in[i + 2];
		out += digits[(v >> 18) & 63];
		out += digits[(v >> 12) & 63];
		out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
		out += i + 2 < in.size() ? digits[v & 63] : '=';
	}
	return out;
}

// Only quote, backslash and newline are escaped; other control characters pass through unchanged.
std::string json_string(const std::string &text) {
	std::string out = "\"";
	for (char c : text) {
		if (c == '\n') {
			out += "\\n";
			continue;
		}
		if (c == '"' || c == '\\')
			out += '\\';
		out += c;
	}
	return out + "\"";
}

// Builds one command line in the form the fake server reads on its stdin.
std::string xml_command(const char *cmd, const std::string &xml) {
	return std::string("{\"cmd\": \"") + cmd + "\", \"xml\": " + json_string(xml) + "}";
}

// Not a JSON parser: it matches the first "key": with exactly one space after the colon. An
// unquoted value runs to the next comma or brace, so {"port": 7624} gives "7624". A quoted value
// turns \n into a newline and keeps the character after any other backslash. A missing key gives
// an empty string.
std::string json_field(const std::string &line, const char *key) {
	std::string pattern = std::string("\"") + key + "\": ";
	size_t at = line.find(pattern);
	if (at == std::string::npos)
		return std::string();
	at += pattern.size();
	if (line[at] != '"') {
		size_t end = line.find_first_of(",}", at);
		return line.substr(at, end - at);
	}
	std::string out;
	for (size_t i = at + 1; i < line.size() && line[i] != '"'; i++) {
		if (line[i] == '\\' && i + 1 < line.size()) {
			i++;
			out += line[i] == 'n' ? '\n' : line[i];
		} else
			out += line[i];
	}
	return out;
}

// ---- fake server ----------------------------------------------------------------

fake_server::fake_server(const std::vector<std::string> &args) {
	int to_child[2], from_child[2];
	// If either pipe fails, no child is started.
	if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
		return;
	// -u makes the Python output unbuffered, so each event line reaches the reader as soon as it
	// is printed.
	std::string script = std::string(getenv("ZEL_SOURCE_DIR") ? getenv("ZEL_SOURCE_DIR") : ".") + "/tests/fake_indigo/fake_indigo_server.py";
	std::vector<std::string> argv_text = { "/usr/bin/python3", "-u", script };
	argv_text.insert(argv_text.end(), args.begin(), args.end());
	m_pid = fork();
	// In the child, stdin and stdout become the pipe ends; dup2 leaves the new descriptors without
	// O_CLOEXEC, so they survive execv while the originals close. stderr is inherited.
	if (m_pid == 0) {
		dup2(to_child[0], 0);
		dup2(from_child[1], 1);
		std::vector<char *> argv;
		for (auto &a : argv_text)
			argv.push_back((char *)a.c_str());
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}
	// The parent closes the child's ends so that read sees end of file once the child exits.
	close(to_child[0]);
	close(from_child[1]);
	m_in = to_child[1];
	m_out = from_child[0];
	// The reader must run before the wait below, since it is what appends the "listening" event
	// and signals m_cv.
	m_reader = std::thread(&fake_server::read_loop, this);
	// The observatory loads before the server listens, which takes long on a
	// busy machine (under a second when idle): the bound only keeps a server
	// that neither listens nor exits from holding the test for ever.
	std::string listening;
	{
		std::unique_lock<std::mutex> lock(m_mutex);
		m_cv.wait_for(lock, std::chrono::seconds(LISTEN_BOUND_SECONDS), [&] {
			for (const std::string &e : m_events)
				if (e.find("\"listening\"") != std::string::npos)
					listening = e;
			return m_ended || !listening.empty();
		});
	}
	if (listening.empty()) {
		fprintf(stderr, "fake_server: %s\n", m_ended ? "exited before listening" : "not listening after the bound, stopped");
		// stop reaps the child and sets m_pid to -1, so the destructor's stop does nothing more.
		stop();
		return;
	}
	// atoi yields 0 when the event has no port field.
	m_port = atoi(json_field(listening, "port").c_str());
}

fake_server::~fake_server() {
	stop();
}

// Splits the stream into newline-terminated lines, each stored as one event. It stops on end of
// file or a read error and drops any unterminated tail; m_ended then releases every waiter.
void fake_server::read_loop() {
	std::string pending;
	char buffer[65536];
	for (;;) {
		ssize_t n = read(m_out, buffer, sizeof(buffer));
		if (n <= 0)
			break;
		pending.append(buffer, (size_t)n);
		size_t nl;
		while ((nl = pending.find('\n')) != std::string::npos) {
			std::lock_guard<std::mutex> guard(m_mutex);
			m_events.push_back(pending.substr(0, nl));
			pending.erase(0, nl + 1);
			m_cv.notify_all();
		}
	}
	std::lock_guard<std::mutex> guard(m_mutex);
	m_ended = true;
	m_cv.notify_all();
}

void fake_server::command(const std::string &json) {
	std::string line = json + "\n";
	// After stop, m_in is -1 and commands are dropped silently; a short write is reported, not
	// retried.
	if (m_in >= 0 && write(m_in, line.data(), line.size()) != (ssize_t)line.size())
		perror("fake_server::command");
}

// Returns the first event at index from or later that contains every part as a substring, or empty
// on timeout. Passing event_count() taken before a command skips older events.
std::string fake_server::wait_event(const std::vector<std::string> &parts, int timeout_ms, size_t from) {
	std::unique_lock<std::mutex> lock(m_mutex);
	std::string found;
	m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
		for (size_t i = from; i < m_events.size(); i++) {
			bool all = true;
			for (auto &p : parts)
				all = all && m_events[i].find(p) != std::string::npos;
			if (all) {
				found = m_events[i];
				return true;
			}
		}
		return false;
	});
	return found;
}

std::vector<std::string> fake_server::events() {
	std::lock_guard<std::mutex> guard(m_mutex);
	return m_events;
}

size_t fake_server::event_count() {
	std::lock_guard<std::mutex> guard(m_mutex);
	return m_events.size();
}

bool fake_server::sync() {
	// Each call uses a fresh id. The match includes the closing brace, so sync 1 is not satisfied
	// by an event for id 12.
	int id = ++m_sync;
	command("{\"cmd\": \"sync\", \"id\": " + std::to_string(id) + "}");
	return !wait_event({ "\"sync\"", "\"id\": " + std::to_string(id) + "}" }).empty();
}

void fake_server::stop() {
	if (m_pid <= 0)
		return;
	// The quit request and closing stdin both ask the script to exit. Joining the reader only
	// after the child is reaped ensures read reaches end of file; m_out is closed only after the
	// join.
	command("{\"cmd\": \"quit\"}");
	close(m_in);
	m_in = -1;
	int status;
	for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; i++)
		usleep(20000);
	if (waitpid(m_pid, &status, WNOHANG) == 0) {
		kill(m_pid, SIGKILL);
		waitpid(m_pid, &status, 0);
	}
	m_pid = -1;
	if (m_reader.joinable())
		m_reader.join();
	close(m_out);
	m_out = -1;
}

// ---- recording client --------------------------------------------------------------

std::string item_value_text(const indigo_property *property, const indigo_item *item) {
	char text[64];
	// Numbers use %g, switches read On or Off, and blobs read url|size; an unknown type gives
	// empty text.
	switch (property->type) {
	case INDIGO_TEXT_VECTOR:
		return indigo_get_text_item_value((indigo_item *)item);
	case INDIGO_NUMBER_VECTOR:
		snprintf(text, sizeof(text), "%g", item->number.value);
		return text;
	case INDIGO_SWITCH_VECTOR:
		return item->sw.value ? "On" : "Off";
	case INDIGO_LIGHT_VECTOR:
		return std::to_string(item->light.value);
	case INDIGO_BLOB_VECTOR:
		return std::string(item->blob.url) + "|" + std::to_string(item->blob.size);
	}
	return std::string();
}

// When a property is given, its device overrides the device argument. blob_data gets one entry per
// item, empty when there are no bytes, so its indexes line up with items. The item copies still
// hold the library's blob pointers. address is kept only for comparing identity.
static recorded make_record(const char *kind, indigo_device *device, indigo_property *property, const char *message) {
	recorded r;
	r.kind = kind;
	r.thread = std::this_thread::get_id();
	if (device)
		r.device = device->name;
	if (message)
		r.message = message;
	if (property) {
		r.device = property->device;
		r.name = property->name;
		r.state = property->state;
		r.type = property->type;
		r.count = property->count;
		r.address = property;
		for (int i = 0; i < property->count; i++) {
			const indigo_item *item = &property->items[i];
			r.values.push_back(std::string(item->name) + "=" + item_value_text(property, item));
			r.items.push_back(*item);
			if (property->type == INDIGO_BLOB_VECTOR && item->blob.value)
				r.blob_data.emplace_back((const char *)item->blob.value, (size_t)item->blob.size);
			else
				r.blob_data.emplace_back();
		}
	}
	return r;
}

static recording_client *self(indigo_client *client) {
	return (recording_client *)client->client_context;
}

// The callbacks are captureless lambdas, so they can serve as plain function pointers; they reach
// this object through client_context. Each record notes the thread that delivered it.
recording_client::recording_client() {
	memset(&client, 0, sizeof(client));
	snprintf(client.name, sizeof(client.name), "test client");
	client.client_context = this;
	client.version = INDIGO_VERSION_CURRENT;
	client.attach = [](indigo_client *c) {
		self(c)->add(make_record("attach", nullptr, nullptr, nullptr));
		return INDIGO_OK;
	};
	client.define_property = [](indigo_client *c, indigo_device *d, indigo_property *p, const char *m) {
		self(c)->add(make_record("define", d, p, m));
		// The hooks run after the record is added and outside the lock.
		if (self(c)->on_define)
			self(c)->on_define(p);
		return INDIGO_OK;
	};
	client.update_property = [](indigo_client *c, indigo_device *d, indigo_property *p, const char *m) {
		self(c)->add(make_record("update", d, p, m));
		if (self(c)->on_update)
			self(c)->on_update(p);
		return INDIGO_OK;
	};
	client.delete_property = [](indigo_client *c, indigo_device *d, indigo_property *p, const char *m) {
		self(c)->add(make_record("delete", d, p, m));
		return INDIGO_OK;
	};
	client.send_message = [](indigo_client *c, indigo_device *d, indigo_property *p, const char *m) {
		self(c)->add(make_record("message", d, p, m));
		return INDIGO_OK;
	};
	client.detach = [](indigo_client *c) {
		self(c)->add(make_record("detach", nullptr, nullptr, nullptr));
		return INDIGO_OK;
	};
}

void recording_client::add(recorded r) {
	std::lock_guard<std::mutex> guard(mutex);
	log.push_back(std::move(r));
	cv.notify_all();
}

// Returns the index of the first accepted record at or after from, or -1 on timeout. accept runs
// with the mutex held, so it must not call size or at, which lock the same non-recursive mutex.
int recording_client::wait(const std::function<bool(const recorded &)> &accept, int timeout_ms, size_t from) {
	std::unique_lock<std::mutex> lock(mutex);
	int found = -1;
	cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
		for (size_t i = from; i < log.size(); i++)
			if (accept(log[i])) {
				found = (int)i;
				return true;
			}
		return false;
	});
	return found;
}

// A null device or name matches any value.
int recording_client::wait_kind(const char *kind, const char *device, const char *name, int timeout_ms, size_t from) {
	return wait([&](const recorded &r) { return r.kind == kind && (!device || r.device == device) && (!name || r.name == name); }, timeout_ms, from);
}

size_t recording_client::size() {
	std::lock_guard<std::mutex> guard(mutex);
	return log.size();
}

recorded recording_client::at(size_t i) {
	std::lock_guard<std::mutex> guard(mutex);
	return log.at(i);
}

bool wait_until(const std::function<bool()> &cond, int timeout_ms) {
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	while (std::chrono::steady_clock::now() < end) {
		if (cond())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return cond();
}

// Counts the threads listed in /proc/self/task, skipping the dot entries; returns -1 if the
// directory cannot be opened.
int process_thread_count() {
	DIR *dir = opendir("/proc/self/task");
	if (!dir)
		return -1;
	int count = 0;
	while (struct dirent *entry = readdir(dir))
		if (entry->d_name[0] != '.')
			count++;
	closedir(dir);
	return count;
}

indigo_item publish_blob_item(fake_server &server, recording_client &rec, const char *device, const std::string &path, const std::string &data,
	const char *mode, double delay, long size) {
	// The mark is taken before the command, so an earlier CCD_IMAGE update is not taken as the
	// answer.
	size_t mark = rec.size();
	// The size is announced only when it is non-negative.
	std::string announced = size >= 0 ? ", \"size\": " + std::to_string(size) : "";
	server.command("{\"cmd\": \"blob_update\", \"device\": \"" + std::string(device) + "\", \"name\": \"CCD_IMAGE\", \"item\": \"IMAGE\", \"path\": \"" + path +
		"\", \"format\": \".fits\", \"data\": \"" + base64(data) + "\", \"mode\": \"" + mode + "\", \"delay\": " + std::to_string(delay) + announced + "}");
	int u = rec.wait_kind("update", device, "CCD_IMAGE", 10000, mark);
	indigo_item copy;
	memset(&copy, 0, sizeof(copy));
	// When no update arrives within 10 s, the result is an all-zero item.
	if (u >= 0)
		copy = rec.at((size_t)u).items[0];
	// The value pointer is cleared so the copy carries no pointer into the library's buffer; the
	// bytes remain in the record's blob_data.
	copy.blob.value = nullptr;
	return copy;
}
