// QAddCustomObject: the non-modal "Add Object" dialog in which the user types
// a sky object of their own; the window receives it through
// requestAddCustomObject and empties the dialog through clear.
#ifndef ZEL_ADD_CUSTOM_OBJECT_H
#define ZEL_ADD_CUSTOM_OBJECT_H

#include <QDialog>

#include "custom_object.h"

class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QToolButton;

class QAddCustomObject : public QDialog {
	Q_OBJECT
public:
	explicit QAddCustomObject(QWidget *parent = nullptr);

	// The fields, for the window's tests.
	QLineEdit *name_field() const { return m_name; }
	QLineEdit *ra_field() const { return m_ra; }
	QLineEdit *dec_field() const { return m_dec; }
	QDoubleSpinBox *magnitude_field() const { return m_magnitude; }
	QLineEdit *description_field() const { return m_description; }
	QPushButton *add_button() const { return m_add; }
	QPushButton *close_button() const { return m_close; }
	QToolButton *load_position_button() const { return m_load_position; }

signals:
	void requestAddCustomObject(CustomObject object);
	void populate(QString name, QString ra, QString dec, double mag, QString description);
	void requestPopulate();
	void clear();

public slots:
	void onClose();
	void onAddCustomObject();
	void onPopulate(QString name, QString ra, QString dec, double mag, QString description);
	void onRequestRADec();
	void onClear();

private:
	QLineEdit *m_name;
	QLineEdit *m_ra;
	QLineEdit *m_dec;
	QDoubleSpinBox *m_magnitude;
	QLineEdit *m_description;
	QToolButton *m_load_position;
	QPushButton *m_add;
	QPushButton *m_close;
};

#endif
