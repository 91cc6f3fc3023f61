// Random editor states with hostile values: generate, read, load and generate
// again give the same text, and a JavaScript engine running the text sees
// exactly the values that were written.
#include "js_eval.h"
#include "sequence_item_model.h"
#include "random_editor.h"
#include "sequence_test_editor.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <gtest/gtest.h>

using namespace SequenceParameterType;

namespace {

// A stand-in Sequence class that records every call with its arguments.
QString recorder_script() {
	// The Sequence constructor and each method only push their name and arguments onto recorded.
	// repeat calls its block once and then pushes an end marker, so the record shows where each
	// loop body ends.
	QString js =
		"var recorded = [];\n"
		"function Sequence(name) { recorded.push(['Sequence'].concat(Array.prototype.slice.call(arguments))); }\n"
		"Sequence.prototype.repeat = function(count, block) {\n"
		"\trecorded.push(['repeat', count]); block(); recorded.push(['end']);\n"
		"};\n"
		"Sequence.prototype.start = function() { recorded.push(['start'].concat(Array.prototype.slice.call(arguments))); };\n";
	// repeat is skipped so the generic recorder does not replace the block-running version defined
	// above.
	for (const QString &action : SequenceItemModel::instance().actions().keys())
		if (action != "repeat")
			js += QString("Sequence.prototype.%1 = function() { recorded.push(['%1'].concat(Array.prototype.slice.call(arguments))); };\n")
					  .arg(action);
	return js;
}

}  // namespace

// Each random editor's text must load without validation errors. It must then regenerate to the
// identical text and restore the same name and items.
TEST(RoundTrip, RandomEditorsGiveTheSameTextAgain) {
	editor_generator gen(20240501);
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
	}
}

// The generated script runs after the recorder in a fresh JavaScript context. The recorded calls,
// read back as JSON, must equal expected_calls for the same editor.
TEST(RoundTrip, JavaScriptSeesExactlyTheWrittenValues) {
	editor_generator gen(7);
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
		const QJsonArray expected = expected_calls(e, false);
		EXPECT_EQ(seen, expected) << round << "\n" << text.toStdString() << "\n" << result.toStdString();
	}
}
