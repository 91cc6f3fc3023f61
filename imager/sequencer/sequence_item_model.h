// Sequence action catalogue: every action a sequence can hold, its menu group,
// title and parameters, and the run-time changes of ranges and options.
#ifndef ZEL_SEQUENCE_ITEM_MODEL_H
#define ZEL_SEQUENCE_ITEM_MODEL_H

#include <QIcon>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

namespace SequenceParameterType {
// Values stored as plain ints in SequenceParameter::type; the catalogue tables use these names.
enum {
	Text = 0,
	Integer = 1,
	Number = 2,
	Choice = 3,
	Boolean = 4,
	Hours = 5,
	Degrees = 6,
	DateTime = 7
};
}

// Parameters that no NUMERIC row touches keep 0..100, step 1, default 0. options is filled only
// for Choice parameters.
struct SequenceParameter {
	QString label;
	int32_t type = SequenceParameterType::Text;
	QStringList options;
	double minimum = 0;
	double maximum = 100;
	double defaultValue = 0;
	double increment = 1;
};

struct SequenceAction {
	QString title;
	// Keyed by the parameter's position in its action's list, starting at 0.
	QMap<int, SequenceParameter> parameters;
};

// An item is an action name or "__separator__"; a group named "__separator__"
// stands for a separator between two submenus.
struct SequenceActionGroup {
	// Either a group title shown as a submenu, or the separator marker.
	QString name;
	QStringList items;
};

// Single shared catalogue reached through instance(). The setters change it in place and emit the
// change signals so that connected editors can adjust their widgets.
class SequenceItemModel : public QObject {
	Q_OBJECT

public:
	static SequenceItemModel &instance();
	~SequenceItemModel() override;

	// References into the model itself; a later setter call changes what they show.
	const QMap<QString, SequenceAction> &actions() const { return m_actions; }
	const QList<SequenceActionGroup> &groups() const { return m_groups; }
	const QMap<QString, QIcon> &groupIcons() const { return m_group_icons; }

	QStringList comboOptions(const QString &type, int paramId) const;
	QPair<double, double> numericRange(const QString &type, int paramId) const;
	double numericIncrement(const QString &type, int paramId) const;
	double numericDefault(const QString &type, int paramId) const;

	void setComboOptions(const QString &type, int paramId, const QStringList &options);
	void clearComboOptions(const QString &type, int paramId);
	void setNumericRange(const QString &type, int paramId, double min, double max);
	void setNumericIncrement(const QString &type, int paramId, double increment);
	void setNumericDefault(const QString &type, int paramId, double value);

signals:
	void numericRangeChanged(QString type, int paramId, double min, double max);
	void numericIncrementChanged(QString type, int paramId, double increment);
	void comboOptionsChanged(QString type, int paramId, QStringList options);

private:
	// Private so that instance() is the only way to get the catalogue.
	SequenceItemModel();
	const SequenceParameter *find(const QString &type, int paramId) const;
	// Writable look-up used only by the setters.
	SequenceParameter *find(const QString &type, int paramId);

	QMap<QString, SequenceAction> m_actions;
	QList<SequenceActionGroup> m_groups;
	QMap<QString, QIcon> m_group_icons;
};

#endif
