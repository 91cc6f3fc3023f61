// TextDialog: a non-modal dialog showing read-only monospace text with a
// "Close" button; the viewer's "Image Info" window.
#ifndef ZEL_TEXT_DIALOG_H
#define ZEL_TEXT_DIALOG_H

#include <QDialog>

class QDialogButtonBox;
class QPushButton;
class QTextEdit;

class TextDialog : public QDialog {
	Q_OBJECT
public:
	TextDialog(const QString &title, QWidget *parent = nullptr);

	void scrollToTop();
	void scrollToBottom();

	QTextEdit *text_view;

public slots:
	void onClose();

private:
	QDialogButtonBox *m_buttons;
	QPushButton *m_close_button;
};

#endif
