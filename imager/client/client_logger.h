// Imager client: the Logger, which carries log lines from any thread to the
// window's message log.
#ifndef ZEL_CLIENT_LOGGER_H
#define ZEL_CLIENT_LOGGER_H

#include <QObject>

#include "indigo_client.h"

class Logger : public QObject {
	Q_OBJECT
public:
	// The process-wide object, created on first use (under a lock), never deleted.
	static Logger *instance();

signals:
	// property may be null. The text is not copied: it must outlive the
	// delivery (a literal or a static buffer).
	void do_log(indigo_property *property, const char *message);

private:
	Logger() = default;
};

#endif
