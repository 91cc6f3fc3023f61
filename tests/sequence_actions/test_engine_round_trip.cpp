// Sequence texts written by the editor, run by the real sequencer library in the
// Duktape test host: the library receives exactly the values that were written,
// every operation it records is valid script, and its step count is the editor's
// count of active items.
#include "js_eval.h"
#include "random_editor.h"
#include "scripts_resources.h"
#include "sequence_item_model.h"
#include "sequencer_agents.h"
#include "sequencer_host.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Wraps every catalogue method of Sequence so that each call is kept, with its
// arguments as the script received them, before the library records it.
std::string call_recorder() {
	QStringList methods = SequenceItemModel::instance().actions().keys();
	methods << "start";
	QString js = "var recorded = [];\n(function () {\n\tvar methods = [";
	for (const QString &m : methods)
		js += "\"" + m + "\", ";
	js +=
		"];\n"
		"\tmethods.forEach(function (m) {\n"
		"\t\tvar f = Sequence.prototype[m];\n"
		"\t\tSequence.prototype[m] = function () {\n"
		"\t\t\tvar args = Array.prototype.slice.call(arguments);\n"
		"\t\t\trecorded.push([m].concat(m === \"repeat\" ? args.slice(0, 1) : args));\n"
		"\t\t\treturn f.apply(this, arguments);\n"
		"\t\t};\n"
		"\t});\n"
		"})();\n";
	return js.toStdString();
}

QJsonArray json_array(const std::string &json) {
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(from_cesu8(json.data(), json.size()).toUtf8(), &error);
	EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << json;
	return document.array();
}

}  // namespace

TEST(EngineRoundTrip, LibraryRecordsTheWrittenValuesAndSteps) {
	const std::string library = zel_sequencer_script().toStdString();
	ASSERT_FALSE(library.empty());
	const std::string recorder = call_recorder();
	editor_generator gen(31337);
	gen.max_count = 3;
	for (int round = 0; round < 60; round++) {
		test_editor e = gen.editor();
		if (e.name.isEmpty())
			e.name = "N";
		const QString text = e.generate_script();
		seqhost::host h;
		seqhost::add_standard_agents(h);
		std::string error;
		ASSERT_TRUE(h.load_library(library, &error)) << error;
		ASSERT_TRUE(h.run_script(recorder, &error)) << error;
		ASSERT_TRUE(h.run_script(text.toStdString(), &error)) << round << ": " << error << "\n" << text.toStdString();

		QJsonArray expected = expected_calls(e, true);
		expected.removeFirst();	// the declaration: its name is checked below
		EXPECT_EQ(json_array(h.eval("recorded")), expected) << round << "\n" << text.toStdString();
		EXPECT_EQ(json_array("[" + h.eval("sequence.name") + "]"), QJsonArray { e.name }) << round;
		EXPECT_EQ(h.eval("sequence.step"), std::to_string(e.active_item_count())) << round << "\n" << text.toStdString();
		const seqhost::property *steps = h.published("SEQUENCE_STEP_STATE");
		ASSERT_NE(steps, nullptr);
		EXPECT_EQ((int)steps->items.size(), e.active_item_count()) << round;
		EXPECT_EQ(h.eval("sequence.sequence.every(function (e) {"
						 " try { new Function('indigo_sequencer.' + e.execute); return true; } catch (x) { return false; } })"),
			"true")
			<< round << "\n" << h.eval("sequence.sequence");
		for (const std::string &e : h.errors())
			ADD_FAILURE() << round << ": host error: " << e;
	}
}
