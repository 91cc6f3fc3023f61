/*
 * Lets the user edit the output folder and the file-name template. The constructor lays out the
 * two fields, a two-column table of template_placeholders and the buttons, and wires them to the
 * slots. The results are read back through directory() and fileTemplate(), which trim the texts
 * and strip the reserved codes. A right click in the template field calls onTemplateContextMenu,
 * which builds the menu with templateMenu, runs it and deletes it; each insert action puts its
 * code at the click position, moved out of any placeholder.
 */
#include "filename_template_dialog.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "capture_text.h"
#include "imager_config.h"

static QLabel *selectable(const QString &text) {
	QLabel *label = new QLabel(text);
	label->setTextInteractionFlags(Qt::TextSelectableByMouse);
	return label;
}

FilenameTemplateDialog::FilenameTemplateDialog(const QString &directory, const QString &file_template, QWidget *parent) : QDialog(parent) {
	setWindowTitle("Image output settings");
	setMinimumWidth(600);
	QVBoxLayout *layout = new QVBoxLayout(this);

	QGridLayout *fields = new QGridLayout;
	m_directory = new QLineEdit(directory);
	QPushButton *browse = new QPushButton("Browse...");
	fields->addWidget(new QLabel("<b>Output directory:</b>"), 0, 0);
	fields->addWidget(m_directory, 0, 1);
	fields->addWidget(browse, 0, 2);
	m_template = new QLineEdit(file_template);
	// With the custom policy the field emits customContextMenuRequested instead of showing its own
	// menu, so the insert entries can be added.
	m_template->setContextMenuPolicy(Qt::CustomContextMenu);
	fields->addWidget(new QLabel("<b>Filename template:</b>"), 1, 0);
	fields->addWidget(m_template, 1, 1);
	fields->setColumnStretch(1, 1);
	layout->addLayout(fields);

	QGroupBox *box = new QGroupBox("Supported placeholders");
	box->setStyleSheet("QGroupBox { font-weight: normal; }");
	QGridLayout *table = new QGridLayout(box);
	QFont bold = font();
	bold.setWeight(75);
	QFont small = font();
	// pointSize is -1 for a font sized in pixels, and a size of 1 cannot shrink, so either case
	// keeps the size.
	if (small.pointSize() > 1)
		small.setPointSize(small.pointSize() - 1);
	const std::vector<template_placeholder> &rows = template_placeholders();
	for (size_t i = 0; i < rows.size(); i++) {
		// Placeholders 0 to 9 fill columns 0 and 1, and the rest fill columns 2 and 3, in rows i %
		// 10; with 20 placeholders each side holds 10.
		int row = (int)(i % 10), column = i < 10 ? 0 : 2;
		QLabel *code = selectable(QString::fromUtf8(rows[i].code));
		code->setFont(bold);
		QLabel *text = selectable(QString::fromUtf8(rows[i].description));
		text->setFont(small);
		table->addWidget(code, row, column);
		table->addWidget(text, row, column + 1);
	}
	layout->addWidget(box);

	QHBoxLayout *buttons = new QHBoxLayout;
	QPushButton *defaults = new QPushButton("Restore defaults");
	QPushButton *ok = new QPushButton("OK"), *cancel = new QPushButton("Cancel");
	buttons->addWidget(defaults);
	buttons->addStretch();
	buttons->addWidget(ok);
	buttons->addWidget(cancel);
	layout->addLayout(buttons);

	connect(browse, &QPushButton::clicked, this, &FilenameTemplateDialog::onBrowseDirectory);
	connect(defaults, &QPushButton::clicked, this, &FilenameTemplateDialog::onRestoreDefaults);
	connect(ok, &QPushButton::clicked, this, &QDialog::accept);
	connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
	connect(m_template, &QLineEdit::customContextMenuRequested, this, &FilenameTemplateDialog::onTemplateContextMenu);
}

QString FilenameTemplateDialog::directory() const {
	return m_directory->text().trimmed();
}

QString FilenameTemplateDialog::fileTemplate() const {
	return template_without_reserved(m_template->text());
}

void FilenameTemplateDialog::onBrowseDirectory() {
	QString start = m_directory->text().isEmpty() ? QDir::toNativeSeparators(QDir::homePath()) : m_directory->text();
	// A cancelled dialog returns an empty string, which leaves the field as it was.
	QString chosen = QFileDialog::getExistingDirectory(this, "Select output data directory...", start);
	if (!chosen.isEmpty())
		m_directory->setText(chosen);
}

void FilenameTemplateDialog::onRestoreDefaults() {
	m_directory->setText(QDir::toNativeSeparators(QDir::homePath()));
	m_template->setText(IMAGER_DEFAULT_TEMPLATE);
}

QMenu *FilenameTemplateDialog::templateMenu(const QPoint &pos) {
	// The position is computed now and captured by value, so each action inserts where the user
	// clicked even if the cursor moves meanwhile.
	int position = template_insert_position(m_template->text(), m_template->cursorPositionAt(pos));
	QMenu *menu = m_template->createStandardContextMenu();
	menu->addSeparator();
	QMenu *insert = menu->addMenu("Insert placeholder");
	for (const template_placeholder &p : template_placeholders()) {
		// %nT, %nE and %nI are skipped here, so the insert menu never offers them.
		if (p.needs_digit)
			continue;
		QString code = QString::fromUtf8(p.code);
		QAction *action = insert->addAction(QString("%2 (%1)").arg(code, QString::fromUtf8(p.description)));
		connect(action, &QAction::triggered, this, [this, position, code] {
			m_template->setCursorPosition(position);
			m_template->insert(code);
		});
	}
	QAction *restore = menu->addAction("Restore default template");
	connect(restore, &QAction::triggered, this, [this] { m_template->setText(IMAGER_DEFAULT_TEMPLATE); });
	// The caller owns the returned menu; onTemplateContextMenu deletes it after exec returns.
	return menu;
}

void FilenameTemplateDialog::onTemplateContextMenu(const QPoint &pos) {
	QMenu *menu = templateMenu(pos);
	menu->exec(m_template->mapToGlobal(pos));
	delete menu;
}
