/*
 * Serializes device writes per agent. Each agent has a FIFO of tasks, and queue_device_write
 * starts one thread-pool job to drain it when none is running. As a result, one agent's tasks run
 * in order, one at a time, while different agents proceed in parallel. busy_agents counts live
 * drain jobs under queue_mutex, and wait_device_writes blocks until that count is zero.
 */
#include "device_write_queue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include <QThreadPool>

#include "indigo_client.h"

namespace {

struct agent_queue {
	std::deque<std::function<void()>> tasks;
	bool running = false;
};

std::mutex queue_mutex;
std::condition_variable queue_idle;
std::map<std::string, agent_queue> queues;
int busy_agents = 0;

// Runs the agent's tasks until its queue is empty; one runner per agent.
void drain(const std::string &agent) {
	for (;;) {
		std::function<void()> task;
		{
			std::lock_guard<std::mutex> lock(queue_mutex);
			agent_queue &queue = queues[agent];
			if (queue.tasks.empty()) {
				queue.running = false;
				// Erasing the queue means a later write creates a fresh queue and a new runner.
				queues.erase(agent);
				if (--busy_agents == 0)
					queue_idle.notify_all();
				return;
			}
			task = std::move(queue.tasks.front());
			queue.tasks.pop_front();
		}
		task();
	}
}

}

void queue_device_write(const std::string &agent, std::function<void()> task) {
	{
		std::lock_guard<std::mutex> lock(queue_mutex);
		agent_queue &queue = queues[agent];
		queue.tasks.push_back(std::move(task));
		if (queue.running)
			return;
		queue.running = true;
		busy_agents++;
	}
	QThreadPool::globalInstance()->start([agent]() { drain(agent); });
}

void wait_device_writes() {
	std::unique_lock<std::mutex> lock(queue_mutex);
	queue_idle.wait(lock, [] { return busy_agents == 0; });
}

void queue_switch_on(const std::string &agent, const char *property, const std::string &item) {
	// The names are copied into the task, with the item cut to INDIGO_NAME_SIZE - 1 characters.
	std::string name = property, chosen_item = item.substr(0, INDIGO_NAME_SIZE - 1);
	queue_device_write(agent, [agent, name, chosen_item]() {
		indigo_change_switch_property_1(nullptr, agent.c_str(), name.c_str(), chosen_item.c_str(), true);
	});
}
