// A screenless stand-in for the sequence editor.
#include "sequence_test_editor.h"

#include "sequence_arguments.h"
#include "sequence_item_model.h"
#include "sexagesimal.h"

#include <QDateTime>
#include <cmath>

using namespace SequenceParameterType;

namespace {

// An unknown action or parameter index counts as Text, so value() and set_value() handle it as
// plain text.
int kind_of(const QString &action, int index) {
	const auto &actions = SequenceItemModel::instance().actions();
	auto a = actions.constFind(action);
	if (a == actions.constEnd() || !a->parameters.contains(index))
		return Text;
	return a->parameters[index].type;
}

// This is the state an editor holds before any value is set. Integer defaults are truncated to
// int. Hours and Degrees start as empty text, which value() reads back as 0. A choice starts at
// its first option, or at empty text when there are none.
QVariant default_editor(const QString &action, int index, int kind) {
	const SequenceItemModel &m = SequenceItemModel::instance();
	switch (kind) {
	case Integer: return QVariant((int)m.numericDefault(action, index));
	case Number: return QVariant(m.numericDefault(action, index));
	case Boolean: return QVariant(false);
	case Hours:
	case Degrees: return QVariant(QString());
	case DateTime: return QVariant(QStringLiteral("2024-01-01 00:00:00"));
	case Choice: {
		const QStringList options = m.comboOptions(action, index);
		return QVariant(options.isEmpty() ? QString() : options.first());
	}
	default: return QVariant(QString());
	}
}

const QString DATE_FORMAT = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// The item starts from make_item's defaults, so an argument that is missing keeps its default.
// Arguments beyond the catalogue's parameter count are ignored. An unknown method gives an item
// with no editors, and set_value would ignore any value for it.
test_item item_from_statement(const SequenceStatement &s) {
	test_item item = make_item(s.method);
	item.omitted = s.omitted;
	const auto &actions = SequenceItemModel::instance().actions();
	auto a = actions.constFind(s.method);
	if (a == actions.constEnd())
		return item;
	// Each parsed argument passes through set_value, so it is clamped and normalised exactly as an
	// editor entry would be.
	for (int i = 0; i < s.args.size() && i < a->parameters.size(); i++)
		item.set_value(i, argumentValue(s.args[i], kind_of(s.method, i)));
	return item;
}

// Each item becomes one statement, omitted ones included, carrying their flag. Its arguments are
// rendered in parameter-key order, and its children recursively form its body under the same
// object.
void add_statements(QList<SequenceStatement> &out, const QList<test_item> &items, const QString &object) {
	const auto &actions = SequenceItemModel::instance().actions();
	for (const test_item &item : items) {
		SequenceStatement s;
		s.object = object;
		s.method = item.action;
		s.omitted = item.omitted;
		auto a = actions.constFind(item.action);
		if (a != actions.constEnd())
			for (auto p = a->parameters.constBegin(); p != a->parameters.constEnd(); ++p)
				s.args.append(renderArgument(item.value(p.key()), p->type));
		add_statements(s.body, item.children, object);
		out.append(s);
	}
}

}  // namespace

// The editor state is read back in the form the script carries. An index with no editor gives a
// null QVariant. A sexagesimal text that fails to parse gives 0.0, which is also what the empty
// default reads as. Text is trimmed.
QVariant test_item::value(int index) const {
	if (!editors.contains(index))
		return QVariant();
	const QVariant &state = editors[index];
	switch (kind_of(action, index)) {
	case Integer: return QVariant(state.toInt());
	case Number: return QVariant(state.toDouble());
	case Boolean: return QVariant(state.toBool());
	case Hours:
	case Degrees: {
		bool ok = false;
		const double v = parseSexagesimal(state.toString(), &ok);
		return QVariant(ok ? v : 0.0);
	}
	case DateTime: return state;
	default: return QVariant(state.toString().trimmed());
	}
}

// An index without an editor is ignored, so the item must come from make_item, which creates the
// editors.
void test_item::set_value(int index, const QVariant &value) {
	if (!editors.contains(index))
		return;
	const SequenceItemModel &m = SequenceItemModel::instance();
	const auto range = m.numericRange(action, index);
	switch (kind_of(action, index)) {
	case Integer:
		editors[index] = qBound((int)range.first, value.toInt(), (int)range.second);
		break;
	case Number: {
		// 1.23456 becomes 1234.56, rounds to 1235 and ends as 1.235, which is then clamped to the
		// catalogue range.
		const double v = std::round(value.toDouble() * 1000) / 1000;	// three decimals
		editors[index] = qBound(range.first, v, range.second);
		break;
	}
	case Boolean: editors[index] = value.toBool(); break;
	case Hours: editors[index] = formatSexagesimal(value.toDouble(), 2, false); break;
	case Degrees: editors[index] = formatSexagesimal(value.toDouble(), 2, true); break;
	// Accepts whole seconds since the epoch, such as "0", which gives "1970-01-01 00:00:00", or
	// text in DATE_FORMAT. Text that parses as neither leaves the editor unchanged. setTimeSpec
	// keeps the parsed date and time fields and only marks them as UTC.
	case DateTime: {
		bool whole = false;
		const qlonglong seconds = value.toString().toLongLong(&whole);
		QDateTime t = whole ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
							: QDateTime::fromString(value.toString(), DATE_FORMAT);
		if (t.isValid()) {
			t.setTimeSpec(Qt::UTC);
			editors[index] = t.toString(DATE_FORMAT);
		}
		break;
	}
	default: editors[index] = value.toString(); break;
	}
}

// Values are compared as value() reads them back, not as raw state. Text editors holding " a " and
// "a" are therefore equal. Children are compared recursively through this operator.
bool test_item::operator==(const test_item &o) const {
	if (action != o.action || omitted != o.omitted || children != o.children || editors.keys() != o.editors.keys())
		return false;
	for (int index : editors.keys())
		if (value(index) != o.value(index))
			return false;
	return true;
}

// Each catalogue parameter of the action gets one editor holding its default. An unknown action
// gives an item with no editors.
test_item make_item(const QString &action) {
	test_item item;
	item.action = action;
	const auto &actions = SequenceItemModel::instance().actions();
	auto a = actions.constFind(action);
	if (a != actions.constEnd())
		for (auto p = a->parameters.constBegin(); p != a->parameters.constEnd(); ++p)
			item.editors.insert(p.key(), default_editor(action, p.key(), p->type));
	return item;
}

// The list is the Sequence declaration, with the trimmed name quoted and left out when blank, then
// the item statements in order, then start.
QList<SequenceStatement> test_editor::build_statements(const QString &object) const {
	QList<SequenceStatement> out;
	SequenceStatement declaration;
	declaration.object = object;
	declaration.method = QStringLiteral("Sequence");
	if (!name.trimmed().isEmpty())
		declaration.args.append(quoteArgument(name.trimmed()));
	out.append(declaration);
	add_statements(out, items, object);
	SequenceStatement start;
	start.object = object;
	start.method = QStringLiteral("start");
	out.append(start);
	return out;
}

QString test_editor::generate_script() const {
	IndigoSequenceParser parser;
	return parser.generate(build_statements(QStringLiteral("sequence")), 0);
}

// Messages are collected from validationError while validate runs. On failure the editor is left
// untouched and errors is overwritten with those messages.
bool test_editor::load_script(const QString &text, QStringList *errors) {
	IndigoSequenceParser parser;
	QStringList messages;
	QObject::connect(&parser, &IndigoSequenceParser::validationError, [&messages](QString m) { messages << m; });
	const QList<SequenceStatement> statements = parser.parse(text);
	if (!parser.validate(statements)) {
		if (errors)
			*errors = messages;
		return false;
	}
	load_statements(statements);
	return true;
}

// Only the first argument of a Sequence statement is read, as the name. Only repeat bodies become
// children, one level deep, and any Sequence or start inside them is skipped. item_from_statement
// does not recurse, so deeper bodies, and the bodies of other statements, are dropped.
void test_editor::load_statements(const QList<SequenceStatement> &statements) {
	items.clear();
	name.clear();
	for (const SequenceStatement &s : statements) {
		if (s.method == QLatin1String("Sequence")) {
			if (!s.args.isEmpty())
				name = unquoteArgument(s.args.first());
			continue;
		}
		if (s.method == QLatin1String("start"))
			continue;
		test_item item = item_from_statement(s);
		if (s.method == QLatin1String("repeat"))
			for (const SequenceStatement &inner : s.body)
				if (inner.method != QLatin1String("Sequence") && inner.method != QLatin1String("start"))
					item.children.append(item_from_statement(inner));
		items.append(item);
	}
}

// Counts items and their direct children whose own flag is clear. A child is counted even when its
// parent is omitted, unless its own flag is set.
int test_editor::active_item_count() const {
	int count = 0;
	for (const test_item &item : items) {
		count += item.omitted ? 0 : 1;
		for (const test_item &child : item.children)
			count += child.omitted ? 0 : 1;
	}
	return count;
}
