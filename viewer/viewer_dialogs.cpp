// Modal dialogs of the viewer window, through the hooks when they are set.
#include "viewer_dialogs.h"

#include <QFileDialog>

#include "indigo_base.h"

// Every hook starts empty, so each function below shows the real Qt dialog until a hook is
// assigned, as use_unattended_dialogs does.
viewer_dialogs viewer_dialog_hooks;

void show_message(QWidget *parent, const char *title, const char *text, QMessageBox::Icon icon) {
	// The text is logged before the hook check, so a replaced or silent message hook still leaves
	// it in the error log.
	indigo_error("%s", text);
	if (viewer_dialog_hooks.message) {
		viewer_dialog_hooks.message(parent, title, text, icon);
		return;
	}
	QMessageBox box(icon, QString::fromUtf8(title), QString::fromUtf8(text), QMessageBox::Ok, parent);
	box.exec();
}

// Sets all five hooks together. From then on, confirmations answer false and the file choosers
// return an empty result; open_image ignores an empty path without a message.
void use_unattended_dialogs() {
	viewer_dialog_hooks.message = [](QWidget *, const char *, const char *, QMessageBox::Icon) {};   // show_message has logged it
	viewer_dialog_hooks.confirm = [](QWidget *, const QString &, const QString &) { return false; };
	viewer_dialog_hooks.open_file = [](QWidget *, const QString &, const QString &, const QString &, QString *) { return QString(); };
	viewer_dialog_hooks.open_files = [](QWidget *, const QString &, const QString &, const QString &, QString *) { return QStringList(); };
	viewer_dialog_hooks.save_file = [](QWidget *, const QString &, const QString &, const QString &) { return QString(); };
}

bool ask_yes_no(QWidget *parent, const QString &title, const QString &text) {
	if (viewer_dialog_hooks.confirm)
		return viewer_dialog_hooks.confirm(parent, title, text);
	// Any result other than Yes, including closing the box, counts as false.
	return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

QString ask_open_file(QWidget *parent, const QString &caption, const QString &folder, const QString &filter, QString *selected) {
	if (viewer_dialog_hooks.open_file)
		return viewer_dialog_hooks.open_file(parent, caption, folder, filter, selected);
	// selected is passed through to Qt, which can use it as the starting filter and stores in it
	// the filter the user picked; the window passes its selected_filter, so the choice carries
	// over.
	return QFileDialog::getOpenFileName(parent, caption, folder, filter, selected);
}

QStringList ask_open_files(QWidget *parent, const QString &caption, const QString &folder, const QString &filter, QString *selected) {
	if (viewer_dialog_hooks.open_files)
		return viewer_dialog_hooks.open_files(parent, caption, folder, filter, selected);
	return QFileDialog::getOpenFileNames(parent, caption, folder, filter, selected);
}

QString ask_save_file(QWidget *parent, const QString &caption, const QString &name, const QString &filter) {
	if (viewer_dialog_hooks.save_file)
		return viewer_dialog_hooks.save_file(parent, caption, name, filter);
	return QFileDialog::getSaveFileName(parent, caption, name, filter);
}
