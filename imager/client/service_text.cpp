// Manual entries, services file lines, the local-host rule, night log names.
#include "service_text.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <string.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QStringList>

#include "utils.h"

static bool is_ipv4_address(const QString &text) {
	static const QString octet = "(?:[0-1]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])";
	static const QRegularExpression pattern("^" + octet + "(\\." + octet + ")(\\." + octet + ")(\\." + octet + ")$");
	return pattern.match(text).hasMatch();
}

bool parse_manual_service(const QString &text, QString *name, QString *host, int *port) {
	QString trimmed = text.trimmed();
	if (trimmed.isEmpty())
		return false;
	// More than one ':' is refused, so IPv6 literals cannot be typed here.
	QStringList parts = trimmed.split(':', Qt::SkipEmptyParts);
	if (parts.size() > 2 || parts.isEmpty())
		return false;
	*port = SERVICE_DEFAULT_PORT;
	if (parts.size() == 2)
		*port = atoi(parts[1].toUtf8().constData());
	QStringList at = parts[0].split('@', Qt::SkipEmptyParts);
	if (at.size() > 2 || at.isEmpty())
		return false;
	if (at.size() == 2) {
		*name = at[0];
		*host = at[1];
		return true;
	}
	*host = at[0];
	*name = at[0];
	int dot = name->indexOf('.');
	if (dot > 0 && !is_ipv4_address(*name))
		*name = name->left(dot);
	return true;
}

// A field must be non-empty, shorter than SERVICE_FIELD_SIZE so it fits a line buffer with its
// terminator, and free of the separators and line breaks of the file format, so read_service_line
// can split it back.
bool service_field_ok(const QByteArray &field) {
	if (field.isEmpty() || field.size() >= SERVICE_FIELD_SIZE)
		return false;
	for (char c : field)
		if (c == '\n' || c == '\r' || c == '@' || c == ':' || c == ',' || c == '\0')
			return false;
	return true;
}

bool write_service_line(FILE *file, const service_line *line) {
	if (!service_field_ok(line->name) || !service_field_ok(line->host))
		return false;
	return fprintf(file, "%s@%s:%d, %c, %d\n", line->name, line->host, line->port, line->kind, line->auto_connect) > 0;
}

bool read_service_line(FILE *file, service_line *line) {
	memset(line, 0, sizeof(*line));
	// The leading space skips the previous line's newline; true only when all five fields were
	// read.
	return fscanf(file, " %255[^@\n]@%255[^:\n]:%d, %c, %d", line->name, line->host, &line->port, &line->kind, &line->auto_connect) == 5;
}

// Only IPv4 and IPv6 addresses are converted; other families give false.
static bool numeric_address(const struct sockaddr *address, char *text, size_t size) {
	if (address == nullptr)
		return false;
	if (address->sa_family == AF_INET)
		return inet_ntop(AF_INET, &((const struct sockaddr_in *)address)->sin_addr, text, size) != nullptr;
	if (address->sa_family == AF_INET6)
		return inet_ntop(AF_INET6, &((const struct sockaddr_in6 *)address)->sin6_addr, text, size) != nullptr;
	return false;
}

local_machine current_local_machine() {
	local_machine machine;
	char name[HOST_NAME_MAX + 1] = "";
	if (gethostname(name, sizeof(name)) == 0) {
		// gethostname may leave a truncated name unterminated, so the last byte is forced to 0.
		name[sizeof(name) - 1] = 0;
		machine.host_name = name;
	}
	struct ifaddrs *list = nullptr;
	if (getifaddrs(&list) != 0)
		return machine;
	for (struct ifaddrs *entry = list; entry; entry = entry->ifa_next) {
		char text[INET6_ADDRSTRLEN];
		// Only interfaces that are up and running add addresses; if the list can't be read, the
		// machine has its name only.
		if ((entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING) && numeric_address(entry->ifa_addr, text, sizeof(text)))
			machine.addresses.append(text);
	}
	freeifaddrs(list);
	return machine;
}

// Maps the index to an interface name and looks for an entry of that name with the loopback flag.
bool interface_is_loopback(uint32_t interface_index) {
	char name[IF_NAMESIZE];
	if (if_indextoname(interface_index, name) == nullptr)
		return false;
	struct ifaddrs *list = nullptr;
	if (getifaddrs(&list) != 0)
		return false;
	bool loopback = false;
	for (struct ifaddrs *entry = list; entry && !loopback; entry = entry->ifa_next)
		loopback = strcmp(entry->ifa_name, name) == 0 && (entry->ifa_flags & IFF_LOOPBACK);
	freeifaddrs(list);
	return loopback;
}

// The numeric form of an address text, so that "::1" and "0::1" compare equal.
static QByteArray canonical_address(const char *text) {
	unsigned char binary[sizeof(struct in6_addr)];
	char out[INET6_ADDRSTRLEN];
	if (inet_pton(AF_INET, text, binary) == 1 && inet_ntop(AF_INET, binary, out, sizeof(out)))
		return out;
	if (inet_pton(AF_INET6, text, binary) == 1 && inet_ntop(AF_INET6, binary, out, sizeof(out)))
		return out;
	return QByteArray();
}

// address must already be canonical; the machine's own addresses are made canonical here before
// comparing.
static bool address_is_own(const local_machine &machine, const QByteArray &address) {
	for (const QByteArray &own : machine.addresses)
		if (canonical_address(own.constData()) == address)
			return true;
	return false;
}

// Checks run cheapest first: loopback interface, the usual loopback names, this machine's host
// name ignoring case, then a numeric literal against own addresses. A name is resolved only when
// look_up is set.
bool service_host_is_local(const local_machine &machine, const char *host, bool loopback_interface, bool look_up) {
	if (loopback_interface)
		return true;
	QByteArray trimmed = QByteArray(host ? host : "").trimmed();
	if (trimmed.isEmpty())
		return false;
	if (trimmed == "localhost" || trimmed == "127.0.0.1" || trimmed == "::1")
		return true;
	if (!machine.host_name.isEmpty() && qstricmp(trimmed.constData(), machine.host_name.constData()) == 0)
		return true;
	QByteArray numeric = canonical_address(trimmed.constData());
	if (!numeric.isEmpty())
		return address_is_own(machine, numeric);
	if (!look_up)
		return false;
	struct addrinfo hints = {};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	struct addrinfo *found = nullptr;
	if (getaddrinfo(trimmed.constData(), nullptr, &hints, &found) != 0)
		return false;
	// A resolved name is local only when every address it resolves to belongs to this machine; the
	// loop stops at the first that does not.
	bool own = found != nullptr;
	for (struct addrinfo *entry = found; entry && own; entry = entry->ai_next) {
		char text[INET6_ADDRSTRLEN];
		own = numeric_address(entry->ai_addr, text, sizeof(text)) && address_is_own(machine, canonical_address(text));
	}
	freeaddrinfo(found);
	return own;
}

bool night_log_path(char *buffer, const char *dir, const char *kind, time_t now) {
	char date[UTILS_TIME_BUFFER_SIZE];
	get_night_date_at(date, now);
	// dir is joined as given, so it must end with a separator: dir "/logs/" and kind "guider" give
	// "/logs/zel_guider_<date>.log".
	int length = snprintf(buffer, SERVICE_PATH_SIZE, "%szel_%s_%s.log", dir, kind, date);
	// A truncated path is never returned: the buffer is emptied and false returned.
	if (length < 0 || length >= SERVICE_PATH_SIZE) {
		buffer[0] = 0;
		return false;
	}
	return true;
}
