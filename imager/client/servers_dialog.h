// QIndigoServers: the "Available Services" dialog. It keeps no list of its
// own: user actions become request signals for QServiceModel, and the list
// follows the model's signals.
#ifndef ZEL_SERVERS_DIALOG_H
#define ZEL_SERVERS_DIALOG_H

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QIndigoService;

class QIndigoServers : public QDialog {
	Q_OBJECT
public:
	explicit QIndigoServers(QWidget *parent = nullptr);
	static QString serviceNameOf(const QString &text);
	QListWidget *list() const { return m_servers_list; }
	QLineEdit *entry() const { return m_service_line; }

signals:
	void requestConnect(QString service);
	void requestDisconnect(QString service);
	void requestAddManualService(QIndigoService &indigo_service);
	void requestRemoveManualService(QString service);
	void requestSaveServices();

public slots:
	void onClose();
	void onAddService(QString name, QString host, int port, bool is_auto_service, bool is_connected);
	void onRemoveService(QString name);
	void highlightChecked(QListWidgetItem *item);
	void onConnectionChange(QString service_name, bool is_connected);
	void onAddManualService();
	void onRemoveManualService();

private:
	QListWidget *m_servers_list;
	QWidget *m_view;
	QDialogButtonBox *m_button_box;
	QLineEdit *m_service_line;
	QPushButton *m_add_button;
	QPushButton *m_remove_button;
	QPushButton *m_close_button;
};

#endif
