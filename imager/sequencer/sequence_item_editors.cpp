// Parameter editors of sequence items: made from the catalogue, values read
// and written as QVariant, later ranges, steps and options, the object picker.
// A value outside a field's range is kept (the range widened, the field
// marked) and noted, never pulled into the range.
#include "indigo_sequence_item.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QToolButton>
#include <QWidgetAction>
#include <climits>
#include <cmath>
#include <float.h>
#include <limits>

#include "qlineedit_sg.h"
#include "select_object_widget.h"
#include "sequence_item_model.h"
#include "sexagesimal.h"
#include "spin_config.h"

namespace {

using namespace SequenceParameterType;

// Builds a labelled editor widget for each parameter of an action, chosen by its type, and keys it
// in m_editors by parameter index. Values are read back from whichever widget kind sits at an
// index. set_value writes them and returns false, with a note, when it refuses a value or keeps
// one outside the range. Numeric fields keep their nominal range in dynamic properties. fit_int
// and fit_double widen the widget's range to hold an outside value and mark the field; a later
// edit back inside restores the nominal range. Range, step and option updates reach an item
// through the set methods and its matching descendants through the propagate methods. An item
// whose editors are not built keeps its values in m_read and can pass them through a prototype
// item.
const QString DATE_FORMAT = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// Dynamic property names: the nominal bounds before any widening, and the flag that the shown
// value lies outside them.
const char *const NOMINAL_MIN = "zelNominalMinimum";
const char *const NOMINAL_MAX = "zelNominalMaximum";
const char *const OUT_OF_RANGE = "zelOutOfRange";
// set_mark replaces the widget's whole style sheet with this and clears it to empty when unmarked.
const char *const MARK_STYLE = "color: #ff6060;";
// decimals_for gives up past this many decimals, and set_value then refuses the value.
const int MAX_DECIMALS = 10;

// The shortest text that reads back as the same double, e.g. 0.1 gives "0.1" and 1e20 gives
// "1e+20".
QString shortest(double v) {
	return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Null when the catalogue lacks the action or that parameter index.
const SequenceParameter *catalogue_parameter(const QString &action, int index) {
	const auto &actions = SequenceItemModel::instance().actions();
	auto a = actions.constFind(action);
	if (a == actions.constEnd())
		return nullptr;
	auto p = a->parameters.constFind(index);
	return p == a->parameters.constEnd() ? nullptr : &*p;
}

QString parameter_label(const QString &action, int index) {
	const SequenceParameter *p = catalogue_parameter(action, index);
	return p ? p->label : QString();
}

// "Title, Label" naming a field in notes.
QString field_name(const QString &action, int index) {
	const auto &actions = SequenceItemModel::instance().actions();
	auto a = actions.constFind(action);
	// The action name stands in for a title when the catalogue lacks the action; a field with no
	// label is named by its title alone.
	const QString title = a != actions.constEnd() ? a->title : action;
	const QString label = parameter_label(action, index);
	return label.isEmpty() ? title : title + QStringLiteral(", ") + label;
}

// 0 for a box that fit_int or fit_double never set up.
double nominal_min(const QWidget *w) {
	return w->property(NOMINAL_MIN).toDouble();
}

double nominal_max(const QWidget *w) {
	return w->property(NOMINAL_MAX).toDouble();
}

// Reads the out-of-range flag, so call it after set_mark for the tip to match the mark.
void set_tool_tip(QWidget *w, const QString &label, const QString &min, const QString &max, const QString &step) {
	QString tip = QStringLiteral("%1, range: [%2, %3] step: %4").arg(label, min, max, step);
	if (w->property(OUT_OF_RANGE).toBool())
		tip += QStringLiteral("\nThe value lies outside this range and is kept as written.");
	w->setToolTip(tip);
}

// No change leaves the style sheet untouched.
void set_mark(QWidget *w, bool out) {
	if (w->property(OUT_OF_RANGE).toBool() == out)
		return;
	w->setProperty(OUT_OF_RANGE, out);
	w->setStyleSheet(out ? QLatin1String(MARK_STYLE) : QString());
}

// A step or value for an integer field, cut at the int range; otherwise when
// it is no number.
int whole(double value, int otherwise) {
	return std::isnan(value) ? otherwise : spin_int(value);
}

// A bound of an integer field, kept within the int range; open (that end of
// the int range) when it is no number.
double int_bound(double bound, int open) {
	// Infinities are pulled to the int ends as well, e.g. 1e12 gives INT_MAX.
	return std::isnan(bound) ? open : std::fmin(std::fmax(bound, (double)INT_MIN), (double)INT_MAX);
}

// Sets the box's nominal range and shows value in it; a value outside the range
// widens the box's range to hold it and marks the box. True when inside. A
// device's range is taken within the int range before any conversion.
bool fit_int(QSpinBox *box, double min, double max, int value) {
	min = int_bound(min, INT_MIN);
	max = int_bound(max, INT_MAX);
	box->setProperty(NOMINAL_MIN, min);
	box->setProperty(NOMINAL_MAX, max);
	const int lo = (int)min, hi = (int)max;
	const bool inside = value >= lo && value <= hi;
	// Example: nominal [0, 100] and value 150 give the box [0, 150] holding 150, marked, and
	// false; the nominal properties stay 0 and 100.
	box->setRange(std::min(lo, value), std::max(hi, value));
	box->setValue(value);
	set_mark(box, !inside);
	return inside;
}

// A bound of a number field: open (that end of the double range) when it is
// no number, and infinity taken as that end.
double double_bound(double bound, double open) {
	return std::isnan(bound) ? open : std::fmin(std::fmax(bound, -DBL_MAX), DBL_MAX);
}

// fit_int for doubles, with bounds kept within the double range instead of the int range.
bool fit_double(QDoubleSpinBox *box, double min, double max, double value) {
	min = double_bound(min, -DBL_MAX);
	max = double_bound(max, DBL_MAX);
	box->setProperty(NOMINAL_MIN, min);
	box->setProperty(NOMINAL_MAX, max);
	const bool inside = value >= min && value <= max;
	box->setRange(std::min(min, value), std::max(max, value));
	box->setValue(value);
	set_mark(box, !inside);
	return inside;
}

// The tip shows the nominal range, not the widened range of the box.
void int_tool_tip(QSpinBox *box, const QString &label, const QString &step) {
	set_tool_tip(box, label, shortest(nominal_min(box)), shortest(nominal_max(box)), step);
}

void double_tool_tip(QDoubleSpinBox *box, const QString &label, const QString &step) {
	set_tool_tip(box, label, shortest(nominal_min(box)), shortest(nominal_max(box)), step);
}

// The fewest decimals (3 at least) that hold v exactly; -1 when none up to MAX_DECIMALS.
int decimals_for(double v) {
	// Example: 0.125 gives 3, 0.0001 gives 4, and 1.0/3 gives -1, since no scale up to 10^10
	// reproduces it exactly.
	for (int d = 3; d <= MAX_DECIMALS; d++) {
		const double scale = std::pow(10.0, d);
		if (std::round(v * scale) / scale == v)
			return d;
	}
	return -1;
}

// A number from a numeric variant or a number text.
bool read_number(const QVariant &value, double *out) {
	bool ok = false;
	double v = 0;
	// Numeric variants convert directly; anything else goes through its trimmed text, so a bool's
	// "true" is no number, and infinite or NaN results are refused.
	switch (value.userType()) {
	case QMetaType::Int:
	case QMetaType::UInt:
	case QMetaType::LongLong:
	case QMetaType::ULongLong:
	case QMetaType::Double:
	case QMetaType::Float:
		v = value.toDouble(&ok);
		break;
	default:
		v = value.toString().trimmed().toDouble(&ok);
	}
	if (!ok || !std::isfinite(v))
		return false;
	*out = v;
	return true;
}

// The value as written in notes.
QString value_text(const QVariant &value) {
	return value.toString();
}

}  // namespace

void IndigoSequenceItem::addParameterEditor(const QString &label, int type, int index) {
	const SequenceItemModel &model = SequenceItemModel::instance();
	QLabel *name = new QLabel(label + QStringLiteral(":"), m_frame);
	name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	name->setObjectName("IndigoSequenceParameterName");
	name->setContentsMargins(3, 0, 0, 0);

	QWidget *editor = nullptr;
	// Range, step and default are asked for every type, but only Integer and Number fields use
	// them.
	const auto range = model.numericRange(m_action, index);
	const double step = model.numericIncrement(m_action, index);
	const double value = model.numericDefault(m_action, index);
	switch (type) {
	case Integer: {
		QSpinBox *box = new QSpinBox(m_frame);
		// A step or default that is no number falls back to 1 and 0.
		box->setSingleStep(whole(step, 1));
		fit_int(box, range.first, range.second, whole(value, 0));
		int_tool_tip(box, label, shortest(step));
		// Once a marked box is edited back inside its nominal range, fitting it again shrinks the
		// range to nominal and clears the mark. The box is the context object, so the connection
		// ends with it.
		connect(box, QOverload<int>::of(&QSpinBox::valueChanged), box, [box, label](int v) {
			if (box->property(OUT_OF_RANGE).toBool() && v >= (int)nominal_min(box) && v <= (int)nominal_max(box)) {
				fit_int(box, nominal_min(box), nominal_max(box), v);
				int_tool_tip(box, label, shortest(box->singleStep()));
			}
		});
		editor = box;
		break;
	}
	case Number: {
		QDoubleSpinBox *box = new QDoubleSpinBox(m_frame);
		// Decimals are set before the value, since QDoubleSpinBox rounds values to its decimals;
		// set_value raises them for values that need more.
		box->setDecimals(3);
		box->setSingleStep(step);
		fit_double(box, range.first, range.second, value);
		double_tool_tip(box, label, shortest(step));
		connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), box, [box, label](double v) {
			if (box->property(OUT_OF_RANGE).toBool() && v >= nominal_min(box) && v <= nominal_max(box)) {
				fit_double(box, nominal_min(box), nominal_max(box), v);
				double_tool_tip(box, label, shortest(box->singleStep()));
			}
		});
		editor = box;
		break;
	}
	case Choice: {
		QComboBox *box = new QComboBox(m_frame);
		box->setEditable(true);
		// Typed text adds no item but is what currentText returns.
		box->setInsertPolicy(QComboBox::NoInsert);
		box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
		box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
		box->addItems(model.comboOptions(m_action, index));
		editor = box;
		break;
	}
	case Boolean: {
		QCheckBox *box = new QCheckBox(m_frame);
		box->setObjectName("IndigoSequenceCheckBox");
		editor = box;
		break;
	}
	case Hours:
	case Degrees:
		editor = new QLineEditSG(type == Hours ? 0 : 1, m_frame);
		break;
	case DateTime: {
		QDateTimeEdit *edit = new QDateTimeEdit(m_frame);
		edit->setDisplayFormat(DATE_FORMAT);
		edit->setTimeSpec(Qt::UTC);
		QDateTime now = QDateTime::currentDateTimeUtc();
		// The default is the current UTC time cut to the whole minute.
		now.setTime(QTime(now.time().hour(), now.time().minute(), 0, 0));
		edit->setDateTime(now);
		edit->setCurrentSection(QDateTimeEdit::MinuteSection);
		editor = edit;
		break;
	}
	default: {
		QLineEdit *line = new QLineEdit(m_frame);
		line->setMinimumWidth(50);
		editor = line;
	}
	}
	header_append(name);
	header_append(editor);
	// m_editor_widgets holds every header widget, labels too; m_editors holds only the editor for
	// each index, and a second editor for an index replaces the first there.
	m_editor_widgets << name << editor;
	m_editors.insert(index, editor);
	editor->setEnabled(m_enabled);
	// Every Degrees field asks, but add_object_button adds at most one button per item.
	if (type == Degrees)
		add_object_button();
}

// The object button after the Degrees field of an action with an Hours and a
// Degrees parameter.
void IndigoSequenceItem::add_object_button() {
	const auto &actions = SequenceItemModel::instance().actions();
	auto a = actions.constFind(m_action);
	// Returns when the catalogue lacks the action or the button already exists.
	if (a == actions.constEnd() || m_object_button)
		return;
	bool hours = false, degrees = false;
	for (const SequenceParameter &p : a->parameters) {
		hours = hours || p.type == Hours;
		degrees = degrees || p.type == Degrees;
	}
	if (!hours || !degrees)
		return;
	m_object_button = new QToolButton(m_frame);
	static const QIcon find(":resource/find.png");	// read once, shared by every item
	m_object_button->setIcon(find);
	m_object_button->setToolTip(tr("Select object from database"));
	connect(m_object_button, &QToolButton::clicked, this, &IndigoSequenceItem::openObjectPicker);
	header_append(m_object_button);
	m_editor_widgets << m_object_button;
}

void IndigoSequenceItem::openObjectPicker() {
	if (!m_enabled || !m_object_button)
		return;
	// The last Hours and last Degrees parameter keys. A -1 left for a missing one finds no editor,
	// so that coordinate is not set.
	int ra = -1, dec = -1;
	const auto &actions = SequenceItemModel::instance().actions();
	const SequenceAction &a = actions[m_action];
	for (auto p = a.parameters.constBegin(); p != a.parameters.constEnd(); ++p) {
		if (p->type == Hours)
			ra = p.key();
		if (p->type == Degrees)
			dec = p.key();
	}
	// A load while the menu runs deletes this item and the menu with it.
	QPointer<QMenu> menu = new QMenu(this);
	SelectObjectWidget *picker = new SelectObjectWidget(menu);
	QWidgetAction *holder = new QWidgetAction(menu);
	holder->setDefaultWidget(picker);
	menu->addAction(holder);
	// A raw pointer for the slot; the menu is the slot's context, so the connection ends with it.
	QMenu *shown = menu;
	connect(picker, &SelectObjectWidget::objectSelected, shown, [this, shown, ra, dec](QString, double r, double d) {
		if (QLineEditSG *field = qobject_cast<QLineEditSG *>(m_editors.value(ra)))
			field->setValue(r);
		if (QLineEditSG *field = qobject_cast<QLineEditSG *>(m_editors.value(dec)))
			field->setValue(d);
		shown->close();
	});
	menu->exec(m_object_button->mapToGlobal(QPoint(0, m_object_button->height())));
	// When a load has deleted the menu, the guard is null and delete does nothing.
	delete menu;
}

QVariant IndigoSequenceItem::parameterValue(int index) const {
	// Before the editors are built, values come from m_read, a null variant when the index is
	// absent.
	if (!m_built)
		return m_read.value(index);
	QWidget *w = m_editors.value(index);
	if (!w)
		return QVariant();
	if (QLineEditSG *field = qobject_cast<QLineEditSG *>(w))
		return field->value();
	if (QLineEdit *line = qobject_cast<QLineEdit *>(w))
		return line->text().trimmed();
	if (QSpinBox *box = qobject_cast<QSpinBox *>(w))
		return box->value();
	if (QDoubleSpinBox *box = qobject_cast<QDoubleSpinBox *>(w))
		return box->value();
	if (QComboBox *box = qobject_cast<QComboBox *>(w))
		return box->currentText().trimmed();
	if (QCheckBox *box = qobject_cast<QCheckBox *>(w))
		return box->isChecked();
	if (QDateTimeEdit *edit = qobject_cast<QDateTimeEdit *>(w))
		return edit->dateTime().toString(DATE_FORMAT);
	return QVariant();
}

void IndigoSequenceItem::setParameterValue(int index, const QVariant &value) {
	// Any refusal or out-of-range result is dropped along with its note.
	set_value(index, value, nullptr);
}

bool IndigoSequenceItem::loadParameterValue(int index, const QVariant &value, QString *note) {
	return set_value(index, value, note);
}

bool IndigoSequenceItem::set_value(int index, const QVariant &value, QString *note) {
	// Only an unbuilt item holding the index goes through its prototype. When the prototype takes
	// the value, it is kept as pending and the item stays unbuilt. Otherwise its own editors are
	// built and write the note.
	if (!m_built && m_prototype && m_read.contains(index)) {
		// The prototype's fields take any value that fits the same way whatever
		// they held before; anything else is loaded into this item's own editors.
		if (m_prototype->set_value(index, value, nullptr)) {
			m_pending.insert(index, value);
			m_read.insert(index, m_prototype->parameterValue(index));
			return true;
		}
	}
	buildEditors();
	QWidget *w = m_editors.value(index);
	// An index with no editor has nothing to refuse.
	if (!w)
		return true;
	const QString field = field_name(m_action, index);
	// Every refusal leaves the field's value as it was, except the check box below, which is
	// cleared.
	auto refuse = [&](const QString &why, const QString &kept) {
		if (note)
			*note = tr("%1: \"%2\" %3; the field keeps %4").arg(field, value_text(value), why, kept);
		return false;
	};
	auto kept = [&](double min, double max) {
		if (note)
			*note = tr("%1: %2 lies outside the range [%3, %4]; it is kept as written")
						.arg(field, value_text(value), shortest(min), shortest(max));
		return false;
	};
	double number = 0;
	if (QLineEditSG *sg = qobject_cast<QLineEditSG *>(w)) {
		// A plain number comes first, then sexagesimal text.
		bool ok = read_number(value, &number);
		if (!ok)
			number = parseSexagesimal(value.toString(), &ok);
		if (!ok)
			return refuse(tr("is not an angle or a time"), sg->text().isEmpty() ? tr("no value") : sg->text());
		sg->setValue(number);
		return true;
	}
	if (QLineEdit *line = qobject_cast<QLineEdit *>(w)) {
		line->setText(value.toString());
		return true;
	}
	if (QSpinBox *box = qobject_cast<QSpinBox *>(w)) {
		// Example: 2.5 is refused and 3.0 taken. -2147483648 is also refused, since its magnitude
		// exceeds INT_MAX.
		if (!read_number(value, &number) || number != std::trunc(number) ||
			std::fabs(number) > (double)std::numeric_limits<int>::max())
			return refuse(tr("is not a whole number"), QString::number(box->value()));
		// Fitted against the stored nominal bounds, so a box widened earlier returns to nominal
		// when the new value lies inside.
		const bool inside = fit_int(box, nominal_min(box), nominal_max(box), (int)number);
		int_tool_tip(box, parameter_label(m_action, index), shortest(box->singleStep()));
		return inside ? true : kept(nominal_min(box), nominal_max(box));
	}
	if (QDoubleSpinBox *box = qobject_cast<QDoubleSpinBox *>(w)) {
		if (!read_number(value, &number))
			return refuse(tr("is not a number"), shortest(box->value()));
		const int decimals = decimals_for(number);
		if (decimals < 0)
			return refuse(tr("has more decimals than the field holds"), shortest(box->value()));
		// Decimals are only raised, never lowered, and before fitting so the value is not rounded.
		if (decimals > box->decimals())
			box->setDecimals(decimals);
		const bool inside = fit_double(box, nominal_min(box), nominal_max(box), number);
		double_tool_tip(box, parameter_label(m_action, index), shortest(box->singleStep()));
		return inside ? true : kept(nominal_min(box), nominal_max(box));
	}
	if (QComboBox *box = qobject_cast<QComboBox *>(w)) {
		box->setCurrentText(value.toString());
		return true;
	}
	if (QCheckBox *box = qobject_cast<QCheckBox *>(w)) {
		// Only a bool variant or the text true or false, in any case, is taken.
		if (value.userType() == QMetaType::Bool) {
			box->setChecked(value.toBool());
			return true;
		}
		const QString text = value.toString().toLower();
		if (text != QLatin1String("true") && text != QLatin1String("false")) {
			box->setChecked(false);
			return refuse(tr("is neither true nor false"), tr("false"));
		}
		box->setChecked(text == QLatin1String("true"));
		return true;
	}
	if (QDateTimeEdit *edit = qobject_cast<QDateTimeEdit *>(w)) {
		bool whole = false;
		// An integer or integer text is read as seconds since the epoch in UTC; any other text
		// must match DATE_FORMAT.
		const qlonglong seconds = value.toLongLong(&whole);
		QDateTime t = whole ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC) : QDateTime::fromString(value.toString(), DATE_FORMAT);
		const QString before = edit->dateTime().toString(DATE_FORMAT);
		if (!t.isValid())
			return refuse(tr("is not a date and time (yyyy-MM-dd hh:mm:ss)"), before);
		// Rebuilt as UTC from the same date and time fields, so parsed text counts as UTC wall
		// time.
		t = QDateTime(t.date(), t.time(), Qt::UTC);
		if (t < edit->minimumDateTime() || t > edit->maximumDateTime())
			return refuse(tr("lies outside the dates the field holds"), before);
		edit->setDateTime(t);
		return true;
	}
	return true;
}

void IndigoSequenceItem::setNumericRange(int index, double min, double max, QStringList *notes) {
	buildEditors();
	QWidget *w = m_editors.value(index);
	const QString label = parameter_label(m_action, index);
	// Integer bounds are shown from the stored nominal values, so a bound that is no number shows
	// as an end of the int range. Other widget kinds are left alone.
	if (QSpinBox *box = qobject_cast<QSpinBox *>(w)) {
		const bool inside = fit_int(box, min, max, box->value());
		const QString lo = shortest(nominal_min(box)), hi = shortest(nominal_max(box));
		if (!inside && notes)
			notes->append(tr("%1: %2 lies outside the new range [%3, %4]; it is kept as written")
							  .arg(field_name(m_action, index), QString::number(box->value()), lo, hi));
		set_tool_tip(box, label, lo, hi, QString::number(box->singleStep()));
	} else if (QDoubleSpinBox *box = qobject_cast<QDoubleSpinBox *>(w)) {
		if (!fit_double(box, min, max, box->value()) && notes)
			notes->append(tr("%1: %2 lies outside the new range [%3, %4]; it is kept as written")
							  .arg(field_name(m_action, index), shortest(box->value()), shortest(min), shortest(max)));
		set_tool_tip(box, label, shortest(min), shortest(max), shortest(box->singleStep()));
	}
}

void IndigoSequenceItem::setNumericIncrement(int index, double increment) {
	buildEditors();
	QWidget *w = m_editors.value(index);
	const QString label = parameter_label(m_action, index);
	if (QSpinBox *box = qobject_cast<QSpinBox *>(w)) {
		// An increment that is no number keeps the current step.
		box->setSingleStep(whole(increment, box->singleStep()));
		set_tool_tip(box, label, QString::number((int)nominal_min(box)), QString::number((int)nominal_max(box)), shortest(increment));
	} else if (QDoubleSpinBox *box = qobject_cast<QDoubleSpinBox *>(w)) {
		box->setSingleStep(increment);
		set_tool_tip(box, label, shortest(nominal_min(box)), shortest(nominal_max(box)), shortest(increment));
	}
}

void IndigoSequenceItem::setComboOptions(int index, const QStringList &options) {
	buildEditors();
	QComboBox *box = qobject_cast<QComboBox *>(m_editors.value(index));
	if (!box)
		return;
	const QString current = box->currentText();
	box->clear();
	box->addItems(options);
	// Keeps the current text even when the new options lack it; an empty text selects the first
	// option.
	if (!current.isEmpty())
		box->setCurrentText(current);
	else
		box->setCurrentIndex(0);
}

void IndigoSequenceItem::propagateNumericRange(const QString &type, int index, double min, double max, QStringList *notes) {
	// Descends only into children of the given action, recursing through each one found.
	for (IndigoSequenceItem *child : childItems())
		if (child->action() == type) {
			child->setNumericRange(index, min, max, notes);
			child->propagateNumericRange(type, index, min, max, notes);
		}
}

void IndigoSequenceItem::propagateNumericIncrement(const QString &type, int index, double increment) {
	for (IndigoSequenceItem *child : childItems())
		if (child->action() == type) {
			child->setNumericIncrement(index, increment);
			child->propagateNumericIncrement(type, index, increment);
		}
}

void IndigoSequenceItem::propagateComboOptions(const QString &type, int index, const QStringList &options) {
	for (IndigoSequenceItem *child : childItems())
		if (child->action() == type) {
			child->setComboOptions(index, options);
			child->propagateComboOptions(type, index, options);
		}
}

// Added to every combo box of the item; options already present are not checked for.
void IndigoSequenceItem::appendComboOptions(const QStringList &options) {
	buildEditors();
	for (QWidget *w : m_editors)
		if (QComboBox *box = qobject_cast<QComboBox *>(w))
			box->addItems(options);
}

QString IndigoSequenceItem::firstComboText() const {
	// Builds the editors even though the method is const; returns the text of the first combo box
	// m_editors iterates to.
	const_cast<IndigoSequenceItem *>(this)->buildEditors();
	for (QWidget *w : m_editors)
		if (QComboBox *box = qobject_cast<QComboBox *>(w))
			return box->currentText();
	return QString();
}

bool IndigoSequenceItem::isOutOfRange(int index) const {
	// A deferred item holds only values its fields take as given.
	QWidget *w = m_editors.value(index);
	// An index with no built editor is never out of range.
	return w && w->property(OUT_OF_RANGE).toBool();
}
