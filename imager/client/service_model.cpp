// QIndigoService and QServiceModel.
#include "service_model.h"

#include <errno.h>
#include <stdio.h>

#include <QMetaObject>
#include <QMutex>
#include <QTimer>

#include "service_text.h"

// ---- QIndigoService ---------------------------------------------------------

QIndigoService::QIndigoService(QByteArray name, QByteArray host, int port)
	: name(name), host(host), port(port), is_auto_service(false), auto_connect(true), user_chosen(true) {
}

// manual sets two roles at once: a manual entry is not an auto service and counts as chosen by the
// user, while a discovered one is neither.
QIndigoService::QIndigoService(QByteArray name, QByteArray host, int port, bool auto_connect, bool manual)
	: name(name), host(host), port(port), is_auto_service(!manual), auto_connect(auto_connect), user_chosen(manual) {
}

// The layer writes into m_connection_status until the server is disconnected.
QIndigoService::~QIndigoService() {
	if (m_server_entry)
		disconnect();
}

// Clears last_reported_adapter so the next onTimer reports this service's state. Connects to the
// discovered numeric address when there is one, else to host.
bool QIndigoService::connect() {
	indigo_debug("%s(): %s %s %d\n", "connect", name.constData(), host.constData(), port);
	last_reported_adapter = nullptr;
	const QByteArray &target = address.isEmpty() ? host : address;
	indigo_result result = indigo_connect_server(name.constData(), target.constData(), port, &m_server_entry, &m_connection_status);
	indigo_debug("%s(): %s %s %d server_entry=%p\n", "connect", name.constData(), host.constData(), port, (void *)m_server_entry);
	if (result != INDIGO_OK)
		return false;
	// Only services the user chose may be handed the master token.
	indigo_server_allow_master_token(m_server_entry, user_chosen);
	// Polls the status up to six times, 100 ms apart with the first check at once, so the wait is
	// about half a second at most; a server not up by then gives false although its entry stays
	// set.
	for (int check = 0; check < 6; check++) {
		if (check)
			indigo_usleep(100000);
		if (connected())
			break;
	}
	indigo_debug("%s(): %s %s %d -> m_server_entry=%p\n", "connect", name.constData(), host.constData(), port, (void *)m_server_entry);
	return connected();
}

// m_connection_status is written by the layer's threads, so it is read with an acquire load; a
// null entry means never connected or already disconnected.
bool QIndigoService::connected() const {
	if (m_server_entry == nullptr) {
		indigo_debug("%s(): socket is null\n", "connected");
		return false;
	}
	bool status = __atomic_load_n(&m_connection_status, __ATOMIC_ACQUIRE);
	indigo_debug("%s(): m_connection_status=%d\n", "connected", status);
	return status;
}

bool QIndigoService::disconnect() {
	indigo_debug("%s(): called m_server_entry= %p\n", "disconnect", (void *)m_server_entry);
	if (m_server_entry == nullptr)
		return false;
	indigo_debug("%s(): %s %s %d\n", "disconnect", name.constData(), host.constData(), port);
	indigo_result result = indigo_disconnect_server(m_server_entry);
	// Waits up to 21 checks, about two seconds, for the layer to clear the status, then forgets
	// the entry whether or not it did; the result reflects only the layer's disconnect call.
	for (int check = 0; check < 21; check++) {
		if (check)
			indigo_usleep(100000);
		if (!__atomic_load_n(&m_connection_status, __ATOMIC_ACQUIRE))
			break;
	}
	m_server_entry = nullptr;
	return result == INDIGO_OK;
}

// ---- the one model ----------------------------------------------------------

// Guards the instance pointer that the discovery threads read.
static QMutex instance_mutex;
// Only the first model constructed becomes the instance; it alone runs discovery and receives the
// callbacks' results.
static QServiceModel *the_model = nullptr;

QServiceModel::QServiceModel(const QByteArray &services_path, QObject *parent) : QAbstractListModel(parent), m_path(services_path) {
	// Registers uint32_t so the queued calls from the discovery callbacks can carry the interface
	// index.
	qRegisterMetaType<uint32_t>("uint32_t");
	{
		QMutexLocker lock(&instance_mutex);
		if (the_model == nullptr)
			the_model = this;
	}
	m_timer = new QTimer(this);
	QObject::connect(m_timer, &QTimer::timeout, this, &QServiceModel::onTimer);
	// Every 3 s onTimer looks for connection changes to report.
	m_timer->start(3000);
	// A second model gets no discovery, and m_browsing stays false so its destructor does not stop
	// the first model's browser.
	if (the_model == this && indigo_start_service_browser(service_browser_callback) == INDIGO_OK) {
		m_browsing = true;
		indigo_log("Service discovery started");
	}
}

QServiceModel::~QServiceModel() {
	{
		// The instance pointer is cleared first, under the lock, so discovery callbacks stop
		// queuing calls to this object before it goes away.
		QMutexLocker lock(&instance_mutex);
		if (the_model == this)
			the_model = nullptr;
	}
	if (m_browsing) {
		indigo_stop_service_browser();
		indigo_log("Service discovery stopped");
	}
	saveServices();
	// Each deleted service disconnects itself in its destructor if it still has a server entry.
	qDeleteAll(m_services);
	m_services.clear();
}

QServiceModel *QServiceModel::instance() {
	QMutexLocker lock(&instance_mutex);
	return the_model;
}

int QServiceModel::rowCount(const QModelIndex &) const {
	return m_services.size();
}

// Shows "host:port", such as "host:7624"; other roles and out-of-range rows give an empty
// QVariant.
QVariant QServiceModel::data(const QModelIndex &index, int role) const {
	if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= m_services.size())
		return QVariant();
	const QIndigoService *service = m_services[index.row()];
	return QString("%1:%2").arg(QString::fromUtf8(service->host)).arg(service->port);
}

// Services are matched by name only; -1 when absent.
int QServiceModel::findService(const QByteArray &name) const {
	for (int row = 0; row < m_services.size(); row++)
		if (m_services[row]->name == name)
			return row;
	return -1;
}


// A trailing dot is dropped from the host, so "scope.local." is stored as "scope.local"; a name
// already listed is refused.
bool QServiceModel::addService(QByteArray name, QByteArray host, int port, bool auto_connect, bool manual) {
	host = host.trimmed();
	if (host.endsWith('.'))
		host.chop(1);
	name = name.trimmed();
	if (findService(name) >= 0) {
		indigo_debug("SERVICE DUPLICATE [%s]\n", name.constData());
		return false;
	}
	indigo_debug("SERVICE ADDED MANUALLY [%s]\n", name.constData());
	QIndigoService *service = new QIndigoService(name, host, port, auto_connect, manual);
	beginInsertRows(QModelIndex(), m_services.size(), m_services.size());
	m_services.append(service);
	endInsertRows();
	// An auto service read from the services file is only listed: no connection and no
	// serviceAdded until discovery announces it and addDiscoveredService takes the record.
	if (service->is_auto_service)
		return true;
	if (service->auto_connect)
		service->connect();
	// Reported to the dialog as a manual service, with the connection state after any attempt.
	emit serviceAdded(QString::fromUtf8(name), QString::fromUtf8(host), port, false, service->connected());
	return true;
}

// Creates a record with the model-wide m_auto_connect, or updates an existing one of the same
// name. A numeric address is kept only for hosts other than "localhost".
void QServiceModel::addDiscoveredService(const QByteArray &name, const QByteArray &host, int port, const QByteArray &address) {
	int row = findService(name);
	QIndigoService *service;
	if (row < 0) {
		indigo_debug("SERVICE ADDED [%s] on %s:%d\n", name.constData(), host.constData(), port);
		service = new QIndigoService(name, host, port, m_auto_connect, false);
		if (host != "localhost")
			service->address = address;
		beginInsertRows(QModelIndex(), m_services.size(), m_services.size());
		m_services.append(service);
		endInsertRows();
	} else {
		service = m_services[row];
		// An existing record takes the announcement only on the same port and either the same host
		// or "localhost": a record on host-a:7624 refuses host-b:7624 and host-a:7625.
		bool accepted = service->port == port && (service->host == host || host == "localhost");
		if (!accepted) {
			indigo_debug("DUPLICATE SERVICE [%s]\n", name.constData());
			return;
		}
		if (host == "localhost") {
			service->host = host;
			service->address.clear();
		} else if (service->server_entry() == nullptr && !address.isEmpty()) {
			service->address = address;
		}
		indigo_debug("SERVICE HAS RECORD [%s] connect = %d\n", name.constData(), service->auto_connect);
	}
	if (service->auto_connect && service->server_entry() == nullptr)
		service->connect();
	// Emitted even for a record already listed; the dialog skips rows whose text it already shows.
	emit serviceAdded(QString::fromUtf8(service->name), QString::fromUtf8(service->host), service->port, service->is_auto_service, service->connected());
}

// Disconnects the service and tells the dialog, but the record stays in the list with its
// settings, so a later announcement finds it again.
void QServiceModel::removeService(const QByteArray &name) {
	indigo_debug("REMOVE SERVICE [%s]\n", name.constData());
	int row = findService(name);
	if (row < 0)
		return;
	indigo_debug("SERVICE REMOVED [%s]\n", name.constData());
	QIndigoService *service = m_services[row];
	if (service->server_entry())
		service->disconnect();
	emit serviceRemoved(QString::fromUtf8(name));
}

bool QServiceModel::removeManualService(const QByteArray &name) {
	int row = findService(name);
	if (row < 0) {
		indigo_debug("SERVICE DOES NOT EXIST [%s]\n", name.constData());
		return false;
	}
	QIndigoService *service = m_services[row];
	if (service->is_auto_service)
		return false;
	// The row leaves the model before the disconnect and delete, so views never reach a deleted
	// entry.
	beginRemoveRows(QModelIndex(), row, row);
	m_services.removeAt(row);
	endRemoveRows();
	service->disconnect();
	emit serviceRemoved(QString::fromUtf8(name));
	delete service;
	indigo_debug("SERVICE REMOVED [%s]\n", name.constData());
	return true;
}

bool QServiceModel::connectService(const QByteArray &name) {
	int row = findService(name);
	if (row < 0) {
		indigo_debug("SERVICE NOT FOUND [%s]\n", name.constData());
		return false;
	}
	QIndigoService *service = m_services[row];
	// A service connected by hand keeps auto-connecting and becomes user chosen, which allows the
	// master token on this connection.
	service->auto_connect = true;
	service->user_chosen = true;
	indigo_debug("CONNECTING TO SERVICE [%s] on %s:%d\n", name.constData(), service->host.constData(), service->port);
	return service->connect();
}

bool QServiceModel::disconnectService(const QByteArray &name) {
	int row = findService(name);
	if (row < 0) {
		indigo_debug("SERVICE NOT FOUND [%s]\n", name.constData());
		return false;
	}
	QIndigoService *service = m_services[row];
	// auto_connect is cleared so later announcements don't reconnect, and the next save stores it
	// that way.
	service->auto_connect = false;
	indigo_debug("DISCONNECTING FROM SERVICE [%s] on %s:%d auto_connect=%d\n", name.constData(), service->host.constData(), service->port, 0);
	return service->disconnect();
}

void QServiceModel::onRequestConnect(QString service) {
	connectService(service.toUtf8());
}

void QServiceModel::onRequestDisconnect(QString service) {
	disconnectService(service.toUtf8());
}

void QServiceModel::onRequestAddManualService(QIndigoService &indigo_service) {
	// Manual entries from the dialog always auto-connect; the file is saved only when the name was
	// new.
	if (addService(indigo_service.name, indigo_service.host, indigo_service.port, true, true))
		saveServices();
}

void QServiceModel::onRequestRemoveManualService(QString service) {
	if (removeManualService(service.toUtf8()))
		saveServices();
}

void QServiceModel::onRequestSaveServices() {
	saveServices();
}

// Overwrites the whole file with one line per service, in list order.
void QServiceModel::saveServices() {
	if (m_path.isEmpty())
		return;
	FILE *file = fopen(m_path.constData(), "w");
	if (file == nullptr)
		return;
	for (const QIndigoService *service : m_services) {
		// Fields are copied into the line's fixed buffers first; a service whose name or host
		// breaks the file's rules is skipped and logged.
		service_line line = {};
		snprintf(line.name, sizeof(line.name), "%s", service->name.constData());
		snprintf(line.host, sizeof(line.host), "%s", service->host.constData());
		line.port = service->port;
		// 'A' marks a discovered service, 'M' a manual one; loadServices reads anything other than
		// 'A' as manual.
		line.kind = service->is_auto_service ? 'A' : 'M';
		line.auto_connect = service->auto_connect;
		if (!service_field_ok(service->name) || !service_field_ok(service->host)) {
			indigo_error("Service '%.64s' not saved: its name or host does not fit the services file", service->name.constData());
			continue;
		}
		indigo_debug("Saved service: %s@%s:%d, %c, %d\n", line.name, line.host, line.port, line.kind, line.auto_connect);
		write_service_line(file, &line);
	}
	fclose(file);
}

void QServiceModel::loadServices() {
	if (m_path.isEmpty())
		return;
	FILE *file = fopen(m_path.constData(), "r");
	if (file == nullptr)
		return;
	indigo_debug("Services file open: %s\n", m_path.constData());
	service_line line;
	// Reads until end of file or the first line that does not parse; repeated names after the
	// first are refused by addService.
	while (read_service_line(file, &line)) {
		indigo_debug("Loading service: %s@%s:%d -> '%c' %d\n", line.name, line.host, line.port, line.kind, line.auto_connect);
		addService(line.name, line.host, line.port, line.auto_connect != 0, line.kind != 'A');
	}
	fclose(file);
}

void QServiceModel::onServiceResolved(QByteArray name, uint32_t interface_index, QByteArray host, int port, bool local, QByteArray address) {
	// Remembers each interface the name is announced on, for onServiceGone.
	m_announced[name].insert(interface_index);
	if (!local) {
		addDiscoveredService(name, host, port, address);
		return;
	}
	// For a service on this machine, a record on another host is disconnected and dropped from the
	// dialog, then the announcement is added again as "localhost" on the same port, which
	// addDiscoveredService accepts and uses to rewrite the host and drop the address.
	int row = findService(name);
	if (row >= 0 && m_services[row]->host != "localhost")
		removeService(name);
	addDiscoveredService(name, "localhost", port);
}

// A service stays while any interface still announces it.
void QServiceModel::onServiceGone(QByteArray name, uint32_t interface_index) {
	// A name that was never resolved has no entry and is removed at once.
	auto found = m_announced.find(name);
	if (found != m_announced.end()) {
		found->remove(interface_index);
		if (!found->isEmpty())
			return;
		m_announced.erase(found);
	}
	removeService(name);
}

void QServiceModel::onTimer() {
	for (QIndigoService *service : m_services) {
		indigo_server_entry *entry = service->server_entry();
		if (entry == nullptr)
			continue;
		bool state = service->connected();
		void *adapter = entry->protocol_adapter;
		// Only a change of connection state or of the protocol adapter since the last report is
		// emitted; connect() resets the adapter so each new connection is reported.
		if (adapter == service->last_reported_adapter && state == service->last_reported_connected)
			continue;
		indigo_debug("SERVICE Handles '%s' '%s' [%p] %p connected = %d\n", entry->name, entry->host, adapter, service->last_reported_adapter, state);
		service->last_reported_adapter = adapter;
		service->last_reported_connected = state;
		emit serviceConnectionChange(QString::fromUtf8(service->name), state);
	}
}

// ---- discovery callbacks (layer threads) ------------------------------------

// Announced names and hosts must fit the services file.
static bool announced_ok(const char *what, const char *text) {
	if (service_field_ok(QByteArray(text)))
		return true;
	indigo_error("Discovery: ignored a service whose %s does not fit the services file", what);
	return false;
}

// Runs on a layer thread: additions are resolved first, removals are queued to the model's thread.
void service_browser_callback(indigo_service_discovery_event event, const char *service_name, uint32_t interface_index) {
	if (service_name == nullptr)
		return;
	if (event == INDIGO_SERVICE_ADDED) {
		indigo_resolve_service(service_name, interface_index, service_resolver_callback);
	} else if (event == INDIGO_SERVICE_REMOVED) {
		// The lock is held across the check and the queued call, so the model cannot be destroyed
		// in between.
		QMutexLocker lock(&instance_mutex);
		if (the_model)
			QMetaObject::invokeMethod(the_model, "onServiceGone", Qt::QueuedConnection, Q_ARG(QByteArray, QByteArray(service_name)), Q_ARG(uint32_t, interface_index));
	}
}

// Runs on a layer thread and decides here whether the service is on this machine; the host may be
// looked up by name, the numeric address is only compared.
void service_resolver_callback(const char *service_name, uint32_t interface_index, const char *host, int port, const char *address) {
	if (service_name == nullptr || host == nullptr || host[0] == 0)
		return;
	indigo_debug("resolved service: %s on %s:%d\n", service_name, host, port);
	if (!announced_ok("name", service_name) || !announced_ok("host", host))
		return;
	const local_machine &machine = current_local_machine();
	bool loopback = interface_is_loopback(interface_index);
	bool local = service_host_is_local(machine, host, loopback, true) || (address && service_host_is_local(machine, address, loopback, false));
	QMutexLocker lock(&instance_mutex);
	// The C strings are copied into QByteArray arguments, since the queued call runs after this
	// callback returns.
	if (the_model)
		QMetaObject::invokeMethod(the_model, "onServiceResolved", Qt::QueuedConnection, Q_ARG(QByteArray, QByteArray(service_name)), Q_ARG(uint32_t, interface_index),
			Q_ARG(QByteArray, QByteArray(host)), Q_ARG(int, port), Q_ARG(bool, local), Q_ARG(QByteArray, QByteArray(address ? address : "")));
}
