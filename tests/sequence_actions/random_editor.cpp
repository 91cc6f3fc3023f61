// Random editor states for round trips.
#include "random_editor.h"

#include "sequence_item_model.h"

#include <QJsonValue>

using namespace SequenceParameterType;

namespace {

// text() joins these pieces. They include quotes, escapes, comment and template markers, tabs and
// line breaks (including U+2028 and U+2029), a character beyond U+FFFF, a private-use character,
// NUL and DEL.
const QStringList PIECES_LIST = {
	"\"", "'", "\\", "\\\"", "\\'", "{", "}", "(", ")", ",", ";", "//", "//*", "/*", "*/", "\t", "\n", "\r",
	" ", "a", "Z", "0", "&C*", "&<L*", "&>R*", "});", "sequence.park();", "function() {", "${x}", "`",
	QString::fromUtf8("\u00e9"), QString::fromUtf8("\u65e5\u672c"), QString::fromUtf8("\U0001F52D"),
	QString::fromUtf8("\u2028"), QString::fromUtf8("\u2029"), QString(QChar(0xE000)), QString(QChar(0)),
	QString(QChar(0x7f)), QString::fromUtf8("\u00b0"),
};


}  // namespace

// There is no bounds check, so i must lie in 0 to piece_count() - 1.
const QString &piece(int i) {
	return PIECES_LIST[i];
}

int piece_count() {
	return PIECES_LIST.size();
}

namespace {

// Every numeric kind becomes a double so that it compares equal to a JavaScript number. Other
// kinds, dates and choices among them, become strings.
QJsonValue json_of(const test_item &item, int index) {
	const QVariant v = item.value(index);
	switch (SequenceItemModel::instance().actions()[item.action].parameters[index].type) {
	case Boolean: return v.toBool();
	case Integer:
	case Number:
	case Hours:
	case Degrees: return v.toDouble();
	default: return v.toString();
	}
}

// An omitted item adds nothing, and neither do its children. With run_loops, a repeat with count 3
// and two children adds its own call and then six child calls. Without run_loops, it adds its
// call, two child calls and ["end"].
void expect_calls(QJsonArray &expected, const test_item &item, bool run_loops) {
	if (item.omitted)
		return;
	QJsonArray call { item.action };
	for (int index : item.editors.keys())
		call.append(json_of(item, index));
	expected.append(call);
	const int runs = item.action == "repeat" && run_loops ? item.value(0).toInt() : 1;
	for (int i = 0; i < runs; i++)
		for (const test_item &child : item.children)
			expect_calls(expected, child, run_loops);
	if (item.action == "repeat" && !run_loops)
		expected.append(QJsonArray { "end" });
}

}  // namespace

// The name is appended only when it is not empty, matching the declaration that build_statements
// emits. Every list ends with ["start"].
QJsonArray expected_calls(const test_editor &e, bool run_loops) {
	QJsonArray expected;
	QJsonArray declaration { "Sequence" };
	if (!e.name.isEmpty())
		declaration.append(e.name);
	expected.append(declaration);
	for (const test_item &item : e.items)
		expect_calls(expected, item, run_loops);
	expected.append(QJsonArray { "start" });
	return expected;
}

