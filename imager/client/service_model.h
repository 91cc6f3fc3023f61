// The list of known INDIGO servers: QIndigoService entries owned by the one
// QServiceModel, fed by service discovery and by the servers dialog, saved in
// "zel_imager.services". Discovery callbacks run on the layer's threads: they
// decide the local-host rule there and hand the change to the model's thread,
// so the list and its entries are only touched on the GUI thread.
#ifndef ZEL_SERVICE_MODEL_H
#define ZEL_SERVICE_MODEL_H

#include <stdint.h>

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include "indigo_client.h"

class QTimer;

class QIndigoService {
public:
	QIndigoService(QByteArray name, QByteArray host, int port);
	QIndigoService(QByteArray name, QByteArray host, int port, bool auto_connect, bool manual);
	virtual ~QIndigoService();

	bool connect();
	bool connected() const;
	bool disconnect();
	indigo_server_entry *server_entry() const { return m_server_entry; }

	QByteArray name;
	QByteArray host;
	int port;
	// Numeric address from discovery, connected to in place of host when set.
	QByteArray address;
private:
	indigo_server_entry *m_server_entry = nullptr;
public:
	bool is_auto_service;
	bool auto_connect;
	bool last_reported_connected = false;
private:
	bool m_connection_status = false;
public:
	void *last_reported_adapter = nullptr;
	// Chosen by the user (typed in, or checked): may receive the master token.
	bool user_chosen = false;
};

class QServiceModel : public QAbstractListModel {
	Q_OBJECT
public:
	// services_path: the file, or empty for none.
	explicit QServiceModel(const QByteArray &services_path, QObject *parent = nullptr);
	~QServiceModel() override;
	static QServiceModel *instance();

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role) const override;

	int findService(const QByteArray &name) const;
	bool addService(QByteArray name, QByteArray host, int port, bool auto_connect, bool manual);
	void addDiscoveredService(const QByteArray &name, const QByteArray &host, int port, const QByteArray &address = QByteArray());
	void removeService(const QByteArray &name);
	bool removeManualService(const QByteArray &name);
	bool connectService(const QByteArray &name);
	bool disconnectService(const QByteArray &name);
	void saveServices();
	void loadServices();
	const QList<QIndigoService *> &services() const { return m_services; }

	bool m_auto_connect = true;

signals:
	void serviceAdded(QString name, QString host, int port, bool is_auto_service, bool is_connected);
	void serviceRemoved(QString name);
	void serviceConnectionChange(QString service_name, bool is_connected);

public slots:
	void onRequestConnect(QString service);
	void onRequestAddManualService(QIndigoService &indigo_service);
	void onRequestRemoveManualService(QString service);
	void onRequestDisconnect(QString service);
	void onRequestSaveServices();
	// Discovery results, on the model's thread (queued from the callbacks).
	void onServiceResolved(QByteArray name, uint32_t interface_index, QByteArray host, int port, bool local, QByteArray address = QByteArray());
	void onServiceGone(QByteArray name, uint32_t interface_index);

private slots:
	void onTimer();

private:
	QList<QIndigoService *> m_services;
	QTimer *m_timer = nullptr;
	QByteArray m_path;
	// Interfaces on which each discovered name is announced.
	QHash<QByteArray, QSet<uint32_t>> m_announced;
	bool m_browsing = false;
};

// Discovery callbacks handed to the layer.
void service_browser_callback(indigo_service_discovery_event event, const char *service_name, uint32_t interface_index);
void service_resolver_callback(const char *service_name, uint32_t interface_index, const char *host, int port, const char *address);

#endif
