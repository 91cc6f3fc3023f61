// Random editor states with hostile values: generate, read, load and generate
// again give the same text, and a JavaScript engine running the text sees
// exactly the values that were written.
#include "js_eval.h"
#include "sequence_item_model.h"
#include "sequence_test_editor.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <gtest/gtest.h>
#include <random>

using namespace SequenceParameterType;

namespace {

const QStringList PIECES = {
	"\"", "'", "\\", "\\\"", "\\'", "{", "}", "(", ")", ",", ";", "//", "//*", "/*", "*/", "\t", "\n", "\r",
	" ", "a", "Z", "0", "&C*", "&<L*", "&>R*", "});", "sequence.park();", "function() {", "${x}", "`",
	QString::fromUtf8("\u00e9"), QString::fromUtf8("\u65e5\u672c"), QString::fromUtf8("\U0001F52D"),
	QString::fromUtf8("\u2028"), QString::fromUtf8("\u2029"), QString(QChar(0xE000)), QString(QChar(0)),
	QString(QChar(0x7f)), QString::fromUtf8("\u00b0"),
};

class generator {
public:
	explicit generator(unsigned seed) : m_rng(seed) {}

	int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

	// Text as an editor holds it after reading: no white space at the ends.
	QString text() {
		QString t;
		const int n = below(8);
		for (int i = 0; i < n; i++)
			t += PIECES[below(PIECES.size())];
		return t.trimmed();
	}

	QVariant value_for(const QString &action, int index, int kind) {
		const SequenceItemModel &m = SequenceItemModel::instance();
		const auto range = m.numericRange(action, index);
		switch (kind) {
		case Integer: return (int)range.first + below((int)std::min(range.second - range.first, 1e6) + 1);
		case Number: return range.first + below((int)((range.second - range.first) * 1000) + 1) / 1000.0;
		case Boolean: return below(2) == 1;
		case Hours:
		case Degrees: {
			const int s = below(2 * 360 * 3600) - 360 * 3600;
			const int a = std::abs(s);
			return (a / 3600 + (a / 60 % 60) / 60.0 + (a % 60) / 3600.0) * (s < 0 ? -1 : 1);
		}
		case DateTime:
			return QDateTime::fromSecsSinceEpoch(below(2000000000), Qt::UTC).toString("yyyy-MM-dd hh:mm:ss");
		default: return text();
		}
	}

	test_item item(const QString &action) {
		test_item it = make_item(action);
		const SequenceAction &a = SequenceItemModel::instance().actions()[action];
		for (auto p = a.parameters.constBegin(); p != a.parameters.constEnd(); ++p)
			it.set_value(p.key(), value_for(action, p.key(), p->type));
		it.omitted = below(5) == 0;
		return it;
	}

	test_editor editor() {
		const QStringList actions = SequenceItemModel::instance().actions().keys();
		test_editor e;
		e.name = text();
		const int n = below(12);
		for (int i = 0; i < n; i++) {
			test_item it = item(actions[below(actions.size())]);
			if (it.action == "repeat") {
				const int children = below(4);
				for (int c = 0; c < children; c++) {
					QString action;
					do
						action = actions[below(actions.size())];
					while (action == "repeat");
					test_item child = item(action);
					child.omitted = child.omitted || it.omitted;	// omission reaches the nested items
					it.children << child;
				}
			}
			e.items << it;
		}
		return e;
	}

private:
	std::mt19937 m_rng;
};

QString describe(const test_editor &e) {
	return e.generate_script();
}

// A stand-in Sequence class that records every call with its arguments.
QString recorder_script() {
	QString js =
		"var recorded = [];\n"
		"function Sequence(name) { recorded.push(['Sequence'].concat(Array.prototype.slice.call(arguments))); }\n"
		"Sequence.prototype.repeat = function(count, block) {\n"
		"\trecorded.push(['repeat', count]); block(); recorded.push(['end']);\n"
		"};\n"
		"Sequence.prototype.start = function() { recorded.push(['start'].concat(Array.prototype.slice.call(arguments))); };\n";
	for (const QString &action : SequenceItemModel::instance().actions().keys())
		if (action != "repeat")
			js += QString("Sequence.prototype.%1 = function() { recorded.push(['%1'].concat(Array.prototype.slice.call(arguments))); };\n")
					  .arg(action);
	return js;
}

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

void expect_calls(QJsonArray &expected, const test_item &item) {
	if (item.omitted)
		return;
	QJsonArray call { item.action };
	for (int index : item.editors.keys())
		call.append(json_of(item, index));
	expected.append(call);
	for (const test_item &child : item.children)
		expect_calls(expected, child);
	if (item.action == "repeat")
		expected.append(QJsonArray { "end" });
}

// What the stand-in records for the editor's text when the loop body runs once.
QJsonArray expected_calls(const test_editor &e) {
	QJsonArray expected;
	QJsonArray declaration { "Sequence" };
	if (!e.name.isEmpty())
		declaration.append(e.name);
	expected.append(declaration);
	for (const test_item &item : e.items)
		expect_calls(expected, item);
	expected.append(QJsonArray { "start" });
	return expected;
}

}  // namespace

TEST(RoundTrip, RandomEditorsGiveTheSameTextAgain) {
	generator gen(20240501);
	for (int round = 0; round < 400; round++) {
		const test_editor original = gen.editor();
		const QString text = original.generate_script();
		test_editor loaded;
		QStringList errors;
		ASSERT_TRUE(loaded.load_script(text, &errors)) << round << ": " << errors.join('\n').toStdString() << "\n"
													   << text.toStdString();
		EXPECT_EQ(loaded.generate_script(), text) << round;
		EXPECT_EQ(loaded.name, original.name) << round;
		EXPECT_TRUE(loaded.items == original.items) << round << "\n" << text.toStdString();
		EXPECT_EQ(describe(loaded), describe(original));
	}
}

TEST(RoundTrip, JavaScriptSeesExactlyTheWrittenValues) {
	generator gen(7);
	const QString recorder = recorder_script();
	for (int round = 0; round < 150; round++) {
		test_editor e = gen.editor();
		for (test_item &item : e.items)
			if (item.action == "repeat")
				item.set_value(0, 1);	// the stand-in runs each body once
		const QString text = e.generate_script();
		js_context js;
		QString error, result;
		ASSERT_TRUE(js.run(recorder, &error)) << error.toStdString();
		ASSERT_TRUE(js.run(text, &error)) << round << ": " << error.toStdString() << "\n" << text.toStdString();
		ASSERT_TRUE(js.eval_string("JSON.stringify(recorded)", &result, &error)) << error.toStdString();
		const QJsonArray seen = QJsonDocument::fromJson(result.toUtf8()).array();
		const QJsonArray expected = expected_calls(e);
		EXPECT_EQ(seen, expected) << round << "\n" << text.toStdString() << "\n" << result.toStdString();
	}
}
