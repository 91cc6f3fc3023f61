// The window's sky objects: its store, the add-object dialog and its
// handlers, and the telescope tab's object page: the search as typed, an
// entry's position into the target fields, add and remove.
#include "imager_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QToolButton>

#include "add_custom_object.h"
#include "indigo_base.h"
#include "object_search.h"
#include "sky_object_list.h"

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

// Destructor step. Nothing is saved: every change was saved when it was
// made. The page's entries hold names, not objects; the list says nothing
// more to the window once this runs.
void ImagerWindow::free_custom_objects() {
	if (m_object_list)
		m_object_list->disconnect(this);
	delete m_custom_objects;
	m_custom_objects = nullptr;
}

void ImagerWindow::create_telescope_object_page(QFrame *page) {
	QGridLayout *grid = qobject_cast<QGridLayout *>(page->layout());
	if (!grid)
		grid = new QGridLayout(page);
	grid->addWidget(new QLabel("Search: "), 0, 0);
	m_object_search_line = new QLineEdit;
	m_object_search_line->setPlaceholderText("E.g. M42, Zel, Vega ...");
	grid->addWidget(m_object_search_line, 0, 1, 1, 2);
	m_custom_object_add_button = new QToolButton(this);
	m_custom_object_add_button->setToolTip(tr("Add object to custom database"));
	m_custom_object_add_button->setIcon(QIcon(":resource/zoom-in.png"));
	grid->addWidget(m_custom_object_add_button, 0, 3);
	m_custom_object_remove_button = new QToolButton(this);
	m_custom_object_remove_button->setToolTip(tr("Remove selected custom database object"));
	m_custom_object_remove_button->setIcon(QIcon(":resource/zoom-out.png"));
	grid->addWidget(m_custom_object_remove_button, 0, 4);
	m_custom_objects_only_cbox = new QCheckBox("Custom objects only");
	grid->addWidget(m_custom_objects_only_cbox, 1, 1, Qt::AlignRight);
	m_object_list = new QListWidget;
	m_object_list->setStyleSheet("QListWidget {border: 1px solid #404040;}");
	m_object_list->setUniformItemSizes(true);   // a one-letter search lists thousands
	grid->addWidget(m_object_list, 2, 0, 1, 5);

	connect(m_object_search_line, &QLineEdit::textEdited, this, &ImagerWindow::on_object_search_changed);
	connect(m_object_search_line, &QLineEdit::returnPressed, this, &ImagerWindow::on_object_search_entered);
	connect(m_custom_object_add_button, &QToolButton::clicked, this, &ImagerWindow::on_custom_object_add);
	connect(m_custom_object_remove_button, &QToolButton::clicked, this, &ImagerWindow::on_custom_object_remove);
	connect(m_custom_objects_only_cbox, &QCheckBox::clicked, this, &ImagerWindow::on_custom_objects_only_checked);
	connect(m_object_list.data(), &QListWidget::itemSelectionChanged, this, &ImagerWindow::on_object_selected);
	connect(m_object_list.data(), &QListWidget::itemClicked, this, &ImagerWindow::on_object_clicked);
}

QListWidget *ImagerWindow::object_list() const {
	return m_object_list;
}

// The text is searched as typed, leading and trailing blanks included, cut to
// 511 bytes.
void ImagerWindow::on_object_search_changed(const QString &text) {
	indigo_debug("%s -> %s\n", "on_object_search_changed", text.toUtf8().constData());
	if (m_object_list)
		search_sky_object_page({ m_custom_objects_only_cbox, m_object_list, m_custom_objects, SKY_KEY_NAME, false }, text);
}

void ImagerWindow::on_object_search_entered() {
	if (choose_first_sky_object(m_object_list))
		indigo_debug("%s -> 0\n", "on_object_search_entered");
}

void ImagerWindow::on_custom_objects_only_checked(bool) {
	on_object_search_changed(m_object_search_line->text());
}

// The entry's name is looked up again; its position fills the target fields.
void ImagerWindow::on_object_selected() {
	const QList<QListWidgetItem *> selected = m_object_list ? m_object_list->selectedItems() : QList<QListWidgetItem *>();
	if (selected.isEmpty())
		return;
	QListWidgetItem *item = selected.first();
	const QString name = item->data(Qt::UserRole).toString();
	sky_object_target target;
	if (sky_object_position(name, is_users_sky_object(item), m_custom_objects->list(), catalogue_tables(), &target))
		set_mount_target(target.ra, target.dec);
	indigo_debug("%s -> %s = %s\n", "on_object_selected", name.toUtf8().constData(), item->text().toUtf8().constData());
}

void ImagerWindow::on_object_clicked(QListWidgetItem *) {
	on_object_selected();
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
	const QList<QListWidgetItem *> selected = m_object_list ? m_object_list->selectedItems() : QList<QListWidgetItem *>();
	if (selected.isEmpty()) {
		indigo_debug("%s -> No selection\n", "on_custom_object_remove");
		return;
	}
	QListWidgetItem *item = selected.first();
	const QString name = item->data(Qt::UserRole).toString();
	if (!is_users_sky_object(item) || m_custom_objects->indexOf(name) < 0) {
		window_log("Only objects in custom database can be removed", INDIGO_ALERT_STATE);
		return;
	}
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
	delete taken;
	// The question box let events run: the entry may be gone, so it is found
	// again by its name.
	for (int i = m_object_list ? m_object_list->count() - 1 : -1; i >= 0; i--) {
		QListWidgetItem *entry = m_object_list->item(i);
		if (is_users_sky_object(entry) && entry->data(Qt::UserRole).toString() == name) {
			const QSignalBlocker quiet(m_object_list.data());   // the next entry is not chosen by this
			delete entry;
		}
	}
	indigo_log("OBJECT REMOVED [%s]\n", name_utf8.constData());
	window_log(("Object '" + name + "' removed").toUtf8().constData(), INDIGO_OK_STATE);
	indigo_debug("%s -> removed %s\n", "on_custom_object_remove", name_utf8.constData());
}
