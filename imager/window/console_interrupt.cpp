// SIGINT through a self-pipe into the event loop.
#include "console_interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "imager_config.h"
#include "indigo_base.h"

// Index 0 is the read end watched by the notifier and index 1 the write end used by on_sigint.
// Both stay -1 until pipe2 succeeds, so a second install reuses the open pipe.
static int interrupt_pipe[2] = { -1, -1 };

// Async-signal-safe: one write, errno kept.
static void on_sigint(int) {
	int saved = errno;
	char byte = 1;
	(void)!write(interrupt_pipe[1], &byte, 1);
	errno = saved;
}

void console_interrupt_handler() {
	write_conf();
	indigo_debug("Configuration saved. Exiting...");
	// The quit is posted with zero delay instead of being called directly. It then runs from the
	// event loop after the notifier's slot has returned.
	QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

bool install_console_interrupt_handler(QObject *parent) {
	// The pipe is non-blocking for two reasons: the drain loop below ends once the pipe is empty,
	// and a write into a full pipe fails at once instead of blocking the interrupted thread.
	if (interrupt_pipe[0] < 0 && pipe2(interrupt_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
		return false;
	QSocketNotifier *notifier = new QSocketNotifier(interrupt_pipe[0], QSocketNotifier::Read, parent);
	QObject::connect(notifier, &QSocketNotifier::activated, notifier, [](int fd) {
		char bytes[64];
		bool interrupted = false;
		// Every pending byte is drained, so several Ctrl-C presses before the loop gets to the
		// pipe give one handler call.
		while (read(fd, bytes, sizeof(bytes)) > 0)
			interrupted = true;
		if (interrupted)
			console_interrupt_handler();
	});
	struct sigaction action = {};
	action.sa_handler = on_sigint;
	sigemptyset(&action.sa_mask);
	// With SA_RESTART, system calls cut short by SIGINT are restarted instead of failing with
	// EINTR.
	action.sa_flags = SA_RESTART;
	return sigaction(SIGINT, &action, nullptr) == 0;
}
