// The window's sky objects: its store, the add-object dialog and its
// handlers, and the telescope tab's object page (search, add, remove).
#include "imager_window.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QToolButton>

#include "add_custom_object.h"
#include "indigo_base.h"
#include "select_object_widget.h"

static const char *const sexagesimal_format = "%d:%02d:%04.1f";

// Construction step (with the dialogs): the dialog and an empty store.
void ImagerWindow::create_custom_object_dialog() {
	qRegisterMetaType<CustomObject>("CustomObject");
	m_custom_objects = new CustomObjectDatabase();
	m_add_object_dialog = new QAddCustomObject(this);
	connect(m_add_object_dialog, &QAddCustomObject::requestAddCustomObject, this, &ImagerWindow::on_custom_object_added);
	connect(m_add_object_dialog, &QAddCustomObject::requestPopulate, this, &ImagerWindow::on_custom_object_populate);
}

// Last construction step.
void ImagerWindow::load_custom_objects() {
	m_custom_objects->load();
}

// Destructor step: the page's items point at the objects, so it goes first.
// Nothing is saved: every change was saved when it was made.
void ImagerWindow::free_custom_objects() {
	delete m_object_search;
	m_object_search = nullptr;
	delete m_custom_objects;
	m_custom_objects = nullptr;
}

void ImagerWindow::create_telescope_object_page(QFrame *page) {
	QGridLayout *grid = qobject_cast<QGridLayout *>(page->layout());
	if (!grid)
		grid = new QGridLayout(page);
	m_object_search = new SelectObjectWidget(m_custom_objects, page);
	grid->addWidget(m_object_search, 0, 0, 2, 1);
	QToolButton *add = new QToolButton;
	add->setToolTip(tr("Add object to custom database"));
	add->setIcon(QIcon(":resource/zoom-in.png"));
	grid->addWidget(add, 0, 1, Qt::AlignTop);
	QToolButton *remove = new QToolButton;
	remove->setToolTip(tr("Remove selected custom database object"));
	remove->setIcon(QIcon(":resource/zoom-out.png"));
	grid->addWidget(remove, 1, 1, Qt::AlignTop);
	connect(add, &QToolButton::clicked, this, &ImagerWindow::on_custom_object_add);
	connect(remove, &QToolButton::clicked, this, &ImagerWindow::on_custom_object_remove);
	connect(m_object_search.data(), &SelectObjectWidget::objectSelected, this, &ImagerWindow::on_object_chosen);
}

SelectObjectWidget *ImagerWindow::object_search() const {
	return m_object_search;
}

void ImagerWindow::on_object_chosen(QString name, double ra, double dec) {
	indigo_debug("%s -> %s\n", "on_object_selected", name.toUtf8().constData());
	set_mount_target(ra, dec);
}

void ImagerWindow::on_custom_object_populate() {
	const QString ra = indigo_dtos(m_mount_ra, sexagesimal_format);
	const QString dec = indigo_dtos(m_mount_dec, sexagesimal_format);
	emit m_add_object_dialog->populate(QString(), ra, dec, -100.0, QString());
}

void ImagerWindow::on_custom_object_add() {
	indigo_debug("%s -> 0\n", "on_custom_object_add");
	m_add_object_dialog->show();
	m_add_object_dialog->raise();
	m_add_object_dialog->activateWindow();
}

void ImagerWindow::on_custom_object_added(CustomObject object) {
	const QString name = object.m_name;
	indigo_debug("%s -> %s\n", "on_custom_object_added", name.toUtf8().constData());
	if (!m_custom_objects->add(name, object.m_ra, object.m_dec, object.m_mag, object.m_description)) {
		window_log(("Object '" + name + "' already exists in custom database").toUtf8().constData(), INDIGO_ALERT_STATE);
		return;
	}
	if (!m_custom_objects->save()) {
		// Memory keeps what the file holds; the dialog keeps the object.
		delete m_custom_objects->take(name.trimmed(), nullptr);
		window_log(("Object '" + name + "' not added: the objects file cannot be written").toUtf8().constData(), INDIGO_ALERT_STATE);
		return;
	}
	window_log(("Object '" + name + "' added to custom database").toUtf8().constData(), INDIGO_OK_STATE);
	emit m_add_object_dialog->clear();
}

void ImagerWindow::on_custom_object_remove() {
	if (!m_object_search || !m_object_search->list()->currentItem()) {
		indigo_debug("%s -> No selection\n", "on_custom_object_remove");
		return;
	}
	CustomObject *object = m_object_search->current_custom_object();
	if (!object || m_custom_objects->indexOf(object->m_name) < 0) {
		window_log("Only objects in custom database can be removed", INDIGO_ALERT_STATE);
		return;
	}
	const QString name = object->m_name;
	const QByteArray name_utf8 = name.toUtf8();
	const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Remove object"),
		"Object <b>" + name.toHtmlEscaped() + "</b> is about to be removed<br><br>" + tr("Do you want to continue?"),
		QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
	if (answer != QMessageBox::Yes) {
		indigo_debug("%s -> keep %s\n", "on_custom_object_remove", name_utf8.constData());
		return;
	}
	int index = -1;
	CustomObject *taken = m_custom_objects->take(name, &index);
	if (!taken)
		return;
	if (!m_custom_objects->save()) {
		m_custom_objects->put_back(index, taken);
		window_log(("Object '" + name + "' not removed: the objects file cannot be written").toUtf8().constData(), INDIGO_ALERT_STATE);
		return;
	}
	// The list item points at the object: it leaves first.
	m_object_search->remove_current_item();
	delete taken;
	indigo_log("OBJECT REMOVED [%s]\n", name_utf8.constData());
	window_log(("Object '" + name + "' removed").toUtf8().constData(), INDIGO_OK_STATE);
	indigo_debug("%s -> removed %s\n", "on_custom_object_remove", name_utf8.constData());
}
