// Sexagesimal text field: the text functions do the reading and writing.
#include "qlineedit_sg.h"

#include "sexagesimal.h"

QLineEditSG::QLineEditSG(int mode, QWidget *parent) : QLineEdit(parent), m_mode(mode) {
}

QLineEditSG::~QLineEditSG() = default;

void QLineEditSG::setValue(double value) {
	setText(formatSexagesimal(value, 2, m_mode == 1));
}

double QLineEditSG::value() const {
	bool ok = false;
	const double v = parseSexagesimal(text(), &ok);
	return ok ? v : 0;
}
