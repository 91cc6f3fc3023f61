// The modal dialogs of the viewer window, replaceable so that the window can
// be driven without a user (tests). Empty hooks show the real dialogs.
#ifndef ZEL_VIEWER_DIALOGS_H
#define ZEL_VIEWER_DIALOGS_H

#include <functional>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

struct viewer_dialogs {
	std::function<void(QWidget *parent, const char *title, const char *text, QMessageBox::Icon icon)> message;
	std::function<bool(QWidget *parent, const QString &title, const QString &text)> confirm;     // Yes/No, No default
	std::function<QString(QWidget *parent, const QString &caption, const QString &folder, const QString &filter, QString *selected)> open_file;
	std::function<QStringList(QWidget *parent, const QString &caption, const QString &folder, const QString &filter, QString *selected)> open_files;
	std::function<QString(QWidget *parent, const QString &caption, const QString &name, const QString &filter)> save_file;
};

extern viewer_dialogs viewer_dialog_hooks;

// No person is present (an unattended run): messages go to standard error only,
// questions are answered No and file dialogs choose nothing.
void use_unattended_dialogs();

// Writes text as one line of INDIGO's error log, then shows it in a modal box.
void show_message(QWidget *parent, const char *title, const char *text, QMessageBox::Icon icon);

// A Yes/No question with No as the default; true for Yes.
bool ask_yes_no(QWidget *parent, const QString &title, const QString &text);
QString ask_open_file(QWidget *parent, const QString &caption, const QString &folder, const QString &filter, QString *selected);
QStringList ask_open_files(QWidget *parent, const QString &caption, const QString &folder, const QString &filter, QString *selected);
QString ask_save_file(QWidget *parent, const QString &caption, const QString &name, const QString &filter);

#endif
