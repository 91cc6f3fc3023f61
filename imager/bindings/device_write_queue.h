// One ordered queue per agent for device writes: requests to the same agent
// run one after another on the global thread pool, in the order they were
// queued, so a release never overtakes its press. Requests to different
// agents run side by side.
#ifndef ZEL_DEVICE_WRITE_QUEUE_H
#define ZEL_DEVICE_WRITE_QUEUE_H

#include <functional>
#include <string>

// Queues task for agent (any thread). The task must not read widgets.
void queue_device_write(const std::string &agent, std::function<void()> task);
// One switch item of a property without a write helper of its own turned
// on, in the agent's queue (the item cut to a name's size).
void queue_switch_on(const std::string &agent, const char *property, const std::string &item);
// Waits until every queued write has run (tests, shutdown).
void wait_device_writes();

#endif
