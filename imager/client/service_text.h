// Screen-free pieces of the server list: the manual-entry parser, the lines of
// "zel_imager.services", the local-host rule and the night log-file names.
#ifndef ZEL_SERVICE_TEXT_H
#define ZEL_SERVICE_TEXT_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <QByteArray>
#include <QList>
#include <QString>

#define SERVICE_FIELD_SIZE 256
#define SERVICE_DEFAULT_PORT 7624
#define SERVICE_PATH_SIZE 4096

// Manual entry "service@host:port", "host:port" or "host": false on a format
// error (more than two ':' or '@' parts) or an empty text.
bool parse_manual_service(const QString &text, QString *name, QString *host, int *port);

// A name or host that may go into the services file: not empty, shorter than
// the reading fields, no newline, '@', ':' or ','.
bool service_field_ok(const QByteArray &field);

typedef struct {
	char name[SERVICE_FIELD_SIZE];
	char host[SERVICE_FIELD_SIZE];
	int port;
	char kind; // 'A' discovered, 'M' manual
	int auto_connect;
} service_line;

// One line "%s@%s:%d, %c, %d\n"; false (nothing written) for fields that
// service_field_ok refuses.
bool write_service_line(FILE *file, const service_line *line);
// The next complete line; false at the end or at a malformed line.
bool read_service_line(FILE *file, service_line *line);

// This machine as the local-host rule sees it.
typedef struct {
	QByteArray host_name;
	QList<QByteArray> addresses; // numeric, of interfaces up and running
} local_machine;

// Host name and the addresses of the interfaces that are up and running.
local_machine current_local_machine();
// True for a loopback interface index.
bool interface_is_loopback(uint32_t interface_index);
// The rule: loopback index, "localhost"/"127.0.0.1"/"::1", own name in any
// case, or an address (given or looked up) of one of the machine's interfaces.
bool service_host_is_local(const local_machine &machine, const char *host, bool loopback_interface, bool look_up);

// "<dir>zel_<kind>_<night date>.log" into buffer (SERVICE_PATH_SIZE); the
// night date of now (01:30 belongs to the previous date). False when the path
// would not fit.
bool night_log_path(char *buffer, const char *dir, const char *kind, time_t now);

#endif
