// QLineEditSG: the sexagesimal text field of hour and angle parameters of
// sequence items. Mode 0 shows hours without sign, mode 1 degrees with "+".
#ifndef ZEL_QLINEEDIT_SG_H
#define ZEL_QLINEEDIT_SG_H

#include <QLineEdit>

class QLineEditSG : public QLineEdit {
	Q_OBJECT

public:
	explicit QLineEditSG(int mode, QWidget *parent = nullptr);
	~QLineEditSG() override;

	// Shows value as [sign]DD:MM:SS.ss.
	void setValue(double value);
	// The text read in any of the five notations; 0 when it cannot be read.
	double value() const;
	int mode() const { return m_mode; }

private:
	int m_mode;
};

#endif
