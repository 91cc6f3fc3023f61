// The image output settings dialog: the data folder and the file-name
// template, with the placeholders explained and offered from the template
// field's context menu.
#ifndef ZEL_FILENAME_TEMPLATE_DIALOG_H
#define ZEL_FILENAME_TEMPLATE_DIALOG_H

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QMenu;

class FilenameTemplateDialog : public QDialog {
	Q_OBJECT
public:
	FilenameTemplateDialog(const QString &directory, const QString &file_template, QWidget *parent = nullptr);
	QString directory() const;
	// Trimmed, without the codes the imager adds itself.
	QString fileTemplate() const;
	QLineEdit *directoryField() const { return m_directory; }
	QLineEdit *templateField() const { return m_template; }
	// The template field's menu for a click at pos (for the context menu and
	// tests); the insert actions insert at the snapped position.
	QMenu *templateMenu(const QPoint &pos);

public slots:
	void onBrowseDirectory();
	void onRestoreDefaults();
	void onTemplateContextMenu(const QPoint &pos);

private:
	QLineEdit *m_directory;
	QLineEdit *m_template;
};

#endif
