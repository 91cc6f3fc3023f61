// Test helpers for everything built on the INDIGO client layer: the scripted
// fake server as a child process, and a client that records what its
// callbacks saw.
#ifndef ZEL_TEST_INDIGO_CLIENT_SUPPORT_H
#define ZEL_TEST_INDIGO_CLIENT_SUPPORT_H

#include "indigo_client.h"
#include "indigo_client_internal.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Standard base64 with padding, as the fake server's "data" fields take it.
std::string base64(const std::string &in);

// Value of "key": "text" (or a number) in one JSON line; empty when absent.
std::string json_field(const std::string &line, const char *key);

// text as a JSON string, quoted (for the fake server's commands).
std::string json_string(const std::string &text);
// A fake-server command carrying XML ("define" or "set").
std::string xml_command(const char *cmd, const std::string &xml);

// tests/fake_indigo/fake_indigo_server.py on a loopback port, fed commands on
// its standard input; its event lines are collected.
class fake_server {
public:
	// Returns once the server listens (port() > 0), or with port() 0 when it
	// exited first or did not listen within LISTEN_BOUND_SECONDS (then it
	// is stopped).
	enum { LISTEN_BOUND_SECONDS = 120 };
	explicit fake_server(const std::vector<std::string> &args = {});
	~fake_server();
	int port() const { return m_port; }
	void command(const std::string &json);
	// Waits for an event line that contains every text in parts; returns it,
	// or an empty string after timeout_ms.
	std::string wait_event(const std::vector<std::string> &parts, int timeout_ms = 5000, size_t from = 0);
	std::vector<std::string> events();
	size_t event_count();
	// Sends a sync command and waits for its answer: commands before it are done.
	bool sync();
	void stop();

private:
	void read_loop();
	pid_t m_pid = -1;
	int m_in = -1, m_out = -1;
	int m_port = 0;
	int m_sync = 0;
	std::thread m_reader;
	std::mutex m_mutex;
	std::condition_variable m_cv;
	std::vector<std::string> m_events;
	bool m_ended = false;   // the server's output closed: it has exited
};

// One callback as the recorder saw it.
struct recorded {
	std::string kind;  // attach, define, update, delete, message, detach
	std::string device, name, message;
	int state = 0, type = 0, count = 0;
	std::vector<std::string> values;  // item name=value, as text
	std::vector<indigo_item> items;   // copies; pointers inside belong to the layer
	std::vector<std::string> blob_data;  // copies of inline BLOB data
	const indigo_property *address = nullptr;
	std::thread::id thread;
};

// A client whose callbacks record copies of what they get. block_define and
// block_update, when set, run inside those callbacks (to block them).
struct recording_client {
	indigo_client client;
	std::mutex mutex;
	std::condition_variable cv;
	std::vector<recorded> log;
	std::function<void(indigo_property *)> on_define, on_update;

	recording_client();
	void add(recorded r);
	// Waits for a record that the predicate accepts; returns its index or -1.
	int wait(const std::function<bool(const recorded &)> &accept, int timeout_ms = 5000, size_t from = 0);
	int wait_kind(const char *kind, const char *device, const char *name, int timeout_ms = 5000, size_t from = 0);
	size_t size();
	recorded at(size_t i);
};

// Has the fake server serve data at path as device's CCD_IMAGE item IMAGE
// (mode, delay and, when size >= 0, an announced size as the server's "blob"
// commands take them) and returns the item as the update delivered it, its
// inline data dropped; a zeroed item when no update came.
indigo_item publish_blob_item(fake_server &server, recording_client &rec, const char *device, const std::string &path, const std::string &data,
	const char *mode = "ok", double delay = 0, long size = -1);

std::string item_value_text(const indigo_property *property, const indigo_item *item);

// Polls cond every 10 ms until it holds or timeout_ms pass.
bool wait_until(const std::function<bool()> &cond, int timeout_ms = 5000);

// Threads of this process now.
int process_thread_count();

#endif
