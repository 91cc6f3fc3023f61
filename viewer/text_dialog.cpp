// TextDialog: layout, scrolling and closing.
#include "text_dialog.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

TextDialog::TextDialog(const QString &title, QWidget *parent) : QDialog(parent) {
	setWindowTitle(title);
	text_view = new QTextEdit(this);
	text_view->setReadOnly(true);
	QFont font("monospace");
	font.setStyleHint(QFont::Monospace);
	text_view->setFont(font);
	// White is set both for text inserted from now on and in the palette's Text role.
	text_view->setTextColor(Qt::white);
	QPalette palette = text_view->palette();
	palette.setColor(QPalette::Text, Qt::white);
	text_view->setPalette(palette);

	m_buttons = new QDialogButtonBox(this);
	// With ActionRole the button neither accepts nor rejects the dialog; its click goes to
	// onClose.
	m_close_button = m_buttons->addButton(tr("Close"), QDialogButtonBox::ActionRole);
	connect(m_close_button, &QPushButton::clicked, this, &TextDialog::onClose);

	QVBoxLayout *text_layout = new QVBoxLayout();
	text_layout->setContentsMargins(0, 0, 0, 0);
	text_layout->addWidget(text_view);
	QHBoxLayout *button_layout = new QHBoxLayout();
	button_layout->addWidget(m_buttons);
	QVBoxLayout *layout = new QVBoxLayout(this);
	layout->setContentsMargins(5, 5, 5, 5);
	layout->addLayout(text_layout);
	layout->addLayout(button_layout);
	setMinimumSize(700, 550);
}

void TextDialog::scrollToTop() {
	// Setting the scroll bar to its minimum or maximum moves the view to the first or last line.
	text_view->verticalScrollBar()->setValue(text_view->verticalScrollBar()->minimum());
}

void TextDialog::scrollToBottom() {
	text_view->verticalScrollBar()->setValue(text_view->verticalScrollBar()->maximum());
}

void TextDialog::onClose() {
	// close() hides the dialog and, unless Qt::WA_DeleteOnClose is set, does not delete it.
	close();
}
