// QAddCustomObject: layout, filling and the checks before an object is sent.
#include "add_custom_object.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "indigo_base.h"
#include "object_entry.h"

// These are the normal and error looks of the fields; mark_field and onAddCustomObject switch
// between them.
static const char *const normal_style = "*:enabled {background-color: #272727;} QSpinBox:!enabled {background-color: #222222;}";
static const char *const error_style = "*:enabled { background-color: #342424;} *:!enabled { background-color: #322424;}";

static QLabel *bold_label(const char *text) {
	QLabel *label = new QLabel(QObject::tr(text));
	label->setStyleSheet("QLabel { font-weight: bold; }");
	return label;
}

// A field's look after a check: its placeholder and the normal or error style.
static void mark_field(QLineEdit *field, const char *placeholder, bool error) {
	field->setPlaceholderText(QObject::tr(placeholder));
	field->setStyleSheet(error ? error_style : normal_style);
}

QAddCustomObject::QAddCustomObject(QWidget *parent) : QDialog(parent) {
	setWindowTitle(tr("Add Object"));
	QVBoxLayout *top = new QVBoxLayout(this);
	QFrame *frame = new QFrame;
	QGridLayout *grid = new QGridLayout(frame);
	grid->setAlignment(Qt::AlignTop);
	// The label column takes one share of any extra width and the fields take four.
	grid->setColumnStretch(0, 1);
	grid->setColumnStretch(1, 4);
	grid->setContentsMargins(0, 0, 0, 10);
	top->addWidget(frame);

	m_name = new QLineEdit;
	m_name->setMinimumWidth(200);
	grid->addWidget(bold_label("Object name:"), 0, 0);
	grid->addWidget(m_name, 0, 1, 1, 2);

	m_ra = new QLineEdit;
	m_load_position = new QToolButton;
	m_load_position->setToolTip(tr("Load telescope coordinates"));
	m_load_position->setIcon(QIcon(":resource/guide.png"));
	grid->addWidget(bold_label("Right ascension:"), 1, 0);
	grid->addWidget(m_ra, 1, 1);
	grid->addWidget(m_load_position, 1, 2);

	m_dec = new QLineEdit;
	grid->addWidget(bold_label("Declination:"), 2, 0);
	grid->addWidget(m_dec, 2, 1);

	m_magnitude = new QDoubleSpinBox;
	m_magnitude->setRange(-13, 30);
	m_magnitude->setDecimals(2);
	m_magnitude->setSingleStep(1);
	grid->addWidget(bold_label("Magnitude:"), 3, 0);
	grid->addWidget(m_magnitude, 3, 1, 1, 2);

	m_description = new QLineEdit;
	grid->addWidget(bold_label("Description:"), 4, 0);
	grid->addWidget(m_description, 4, 1, 1, 2);

	QHBoxLayout *buttons_row = new QHBoxLayout;
	QDialogButtonBox *buttons = new QDialogButtonBox;
	m_close = new QPushButton(tr("Close"));
	m_close->setDefault(false);
	m_close->setAutoDefault(false);
	m_add = new QPushButton(tr("Add object"));
	// Add is the default button, so Enter in a field adds the object; Close is kept from ever
	// becoming the default.
	m_add->setDefault(true);
	m_add->setAutoDefault(true);
	buttons->addButton(m_close, QDialogButtonBox::ActionRole);
	buttons->addButton(m_add, QDialogButtonBox::ActionRole);
	buttons_row->addWidget(buttons);
	top->addLayout(buttons_row);

	// This is called before the connections are made, to set every placeholder and the normal
	// style.
	onClear();
	connect(m_add, &QPushButton::clicked, this, &QAddCustomObject::onAddCustomObject);
	connect(m_close, &QPushButton::clicked, this, &QAddCustomObject::onClose);
	connect(m_load_position, &QToolButton::clicked, this, &QAddCustomObject::onRequestRADec);
	// The window drives the dialog by emitting populate and clear. With Qt's automatic connection,
	// an emit from another thread is queued to the dialog's thread.
	connect(this, &QAddCustomObject::populate, this, &QAddCustomObject::onPopulate);
	connect(this, &QAddCustomObject::clear, this, &QAddCustomObject::onClear);
}

void QAddCustomObject::onClear() {
	m_name->clear();
	mark_field(m_name, "Name", false);
	m_ra->clear();
	mark_field(m_ra, "hh:mm:ss", false);
	m_dec->clear();
	mark_field(m_dec, "dd:mm:ss", false);
	m_magnitude->setValue(0);
	m_description->clear();
	m_description->setPlaceholderText(tr("Object description"));
}

void QAddCustomObject::onClose() {
	// Closing also empties the fields, so the next opening starts blank.
	close();
	onClear();
}

void QAddCustomObject::onRequestRADec() {
	indigo_debug("%s()", "onRequestRADec");
	// This only asks; the fields change only when populate is emitted.
	emit requestPopulate();
}

void QAddCustomObject::onPopulate(QString name, QString ra, QString dec, double mag, QString description) {
	indigo_debug("%s()", "onPopulate");
	// A null string leaves its field as it is, while an empty but non-null string clears it.
	if (!name.isNull())
		m_name->setText(name);
	if (!ra.isNull())
		m_ra->setText(ra);
	if (!dec.isNull())
		m_dec->setText(dec);
	// A magnitude of -30 or less leaves the spin box unchanged; the box itself stays within
	// -13..30.
	if (mag > -30)
		m_magnitude->setValue(mag);
	if (!description.isNull())
		m_description->setText(description);
}

void QAddCustomObject::onAddCustomObject() {
	// The fault bits are tested one by one, so every fault shows at once instead of stopping at
	// the first.
	const object_entry entry = check_object_entry(m_name->text(), m_ra->text(), m_dec->text(), m_description->text());
	if (entry.faults & OBJECT_NAME_EMPTY)
		indigo_debug("Object name is empty");
	// Each try re-marks every field, so a field fixed since the last try gets back its plain
	// placeholder and normal style.
	mark_field(m_name, entry.faults & OBJECT_NAME_EMPTY ? "Object name is empty" : "Name", entry.faults & OBJECT_NAME_EMPTY);
	if (entry.faults & OBJECT_RA_EMPTY)
		indigo_debug("Right ascension is empty");
	mark_field(m_ra, entry.faults & OBJECT_RA_EMPTY ? "RA is empty" : "hh:mm:ss", entry.faults & OBJECT_RA_EMPTY);
	if (entry.faults & OBJECT_DEC_EMPTY)
		indigo_debug("Declination is empty");
	mark_field(m_dec, entry.faults & OBJECT_DEC_EMPTY ? "Dec is empty" : "dd:mm:ss", entry.faults & OBJECT_DEC_EMPTY);
	// An invalid coordinate keeps the placeholder set above and only takes the error style.
	if (entry.faults & OBJECT_RA_INVALID) {
		indigo_debug("Right ascenstion is not valid");
		m_ra->setStyleSheet(error_style);
	}
	if (entry.faults & OBJECT_DEC_INVALID) {
		indigo_debug("Declination is not valid");
		m_dec->setStyleSheet(error_style);
	}
	// Any fault stops here, and nothing is emitted.
	if (entry.faults)
		return;
	// Stays marked when the window refuses the name; its clear restores it.
	m_name->setStyleSheet(error_style);
	// The magnitude is not checked, because the spin box range already bounds it.
	const double mag = m_magnitude->value();
	emit requestAddCustomObject(CustomObject(entry.name, entry.ra, entry.dec, mag, entry.description));
	indigo_debug("ADD: Object '%s' (RA = %f, Dec = %f, Mag = %f)\n", entry.name.toUtf8().constData(), entry.ra, entry.dec, mag);
}
