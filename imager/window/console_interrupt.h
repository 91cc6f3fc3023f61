// Console interrupt (Ctrl-C, SIGINT): the signal handler only writes a byte
// to a self-pipe; on the GUI thread the settings record is written, the line
// "Configuration saved. Exiting..." logged and a zero-delay quit posted, so
// the window's destructor runs on the GUI thread. Other signals keep their
// default action.
#ifndef ZEL_CONSOLE_INTERRUPT_H
#define ZEL_CONSOLE_INTERRUPT_H

class QObject;

// Installs the handler; the notifier lives as a child of parent. False when
// the pipe or the handler cannot be set up.
bool install_console_interrupt_handler(QObject *parent);

// What the GUI thread does for one interrupt (also used by tests).
void console_interrupt_handler();

#endif
