// SelectObjectWidget: a search field, a "Custom objects only" box and the
// list of matching objects (the user's, deep-sky, stars); choosing one emits
// objectSelected with its name, RA (hours) and Dec (degrees). It keeps its own
// store of the user's objects, loaded once from the objects file.
#ifndef ZEL_SELECT_OBJECT_WIDGET_H
#define ZEL_SELECT_OBJECT_WIDGET_H

#include <QFrame>

#include "custom_object.h"

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

class SelectObjectWidget : public QFrame {
	Q_OBJECT
public:
	explicit SelectObjectWidget(QWidget *parent = nullptr);
	~SelectObjectWidget() override;

	QLineEdit *search_field() const { return m_search; }
	QCheckBox *custom_only_box() const { return m_custom_only; }
	QListWidget *list() const { return m_list; }

signals:
	void objectSelected(QString name, double ra, double dec);

protected:
	void showEvent(QShowEvent *event) override;

private slots:
	void onSearchTextChanged(const QString &text);
	void onSearchEntered();
	void onCustomObjectsOnlyChecked(bool checked);
	void onObjectSelected();
	void onObjectClicked(QListWidgetItem *item);

private:
	void build();

	QGridLayout *m_layout = nullptr;
	QLineEdit *m_search = nullptr;
	QCheckBox *m_custom_only = nullptr;
	QListWidget *m_list = nullptr;
	CustomObjectDatabase *m_store = nullptr;
};

#endif
