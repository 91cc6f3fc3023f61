// Writing statements as sequence text.
#include "indigo_sequence_parser.h"
#include "sequence_test_editor.h"

#include <gtest/gtest.h>

namespace {

// This builds a call on object "sequence". With only a method given, it is a plain call with no
// arguments, not omitted and with no body.
SequenceStatement st(const QString &method, const QStringList &args = {}, bool omitted = false,
	const QList<SequenceStatement> &body = {}) {
	SequenceStatement s;
	s.object = "sequence";
	s.method = method;
	s.args = args;
	s.omitted = omitted;
	s.body = body;
	return s;
}

// These are the items whose script must equal NIGHT_TEXT: a filter, a repeat of 3 holding one
// batch, and an omitted park.
test_editor night_editor() {
	test_editor e;
	e.name = "Night";
	test_item filter = make_item("select_filter");
	filter.set_value(0, QString("L"));
	test_item batch = make_item("capture_batch");
	batch.set_value(0, 10);
	batch.set_value(1, 60.0);
	test_item loop = make_item("repeat");
	loop.set_value(0, 3);
	loop.children << batch;
	test_item park = make_item("park");
	park.omitted = true;
	e.items << filter << loop << park;
	return e;
}

const char *const NIGHT_TEXT =
	"var sequence = new Sequence(\"Night\");\n"
	"sequence.select_filter(\"L\");\n"
	"sequence.repeat(3, function() {\n"
	"\tsequence.capture_batch(10, 60);\n"
	"});\n"
	"//* sequence.park();\n"
	"sequence.start();\n";

}  // namespace

TEST(Writer, WorkedExampleByteForByte) {
	const QString text = night_editor().generate_script();
	EXPECT_EQ(text.toUtf8(), QByteArray(NIGHT_TEXT));
}

TEST(Writer, WorkedExampleLoadsBackIntoTheSameItems) {
	test_editor loaded;
	QStringList errors;
	ASSERT_TRUE(loaded.load_script(NIGHT_TEXT, &errors)) << errors.join("\n").toStdString();
	const test_editor original = night_editor();
	EXPECT_EQ(loaded.name, original.name);
	// Whole-item equality is checked first; the size, child and omitted checks then point at what
	// differs when it fails.
	EXPECT_TRUE(loaded.items == original.items);
	ASSERT_EQ(loaded.items.size(), 3);
	EXPECT_EQ(loaded.items[1].children.size(), 1);
	EXPECT_TRUE(loaded.items[2].omitted);
}

// An omitted loop marks every line of its body, while an omitted nested item marks only its own
// line. Arguments are joined with ", " and trimmed only at the two ends. A repeat takes its first
// argument verbatim as the count and drops the rest. "Repeat" with a capital is written as a plain
// call, and a missing count becomes 0.
TEST(Writer, Forms) {
	const SequenceStatement plain = st("park");
	struct {
		const char *name;
		QList<SequenceStatement> statements;
		const char *text;
	} cases[] = {
		{ "empty list", {}, "" },
		{ "declaration without name", { st("Sequence") }, "var sequence = new Sequence();\n" },
		{ "empty loop", { st("repeat", { "2" }) }, "sequence.repeat(2, function() {\n});\n" },
		{ "omitted loop reaches its body", { st("repeat", { "2" }, true, { plain }) },
			"//* sequence.repeat(2, function() {\n\t//* sequence.park();\n//* });\n" },
		{ "omitted two loops deep", { st("repeat", { "1" }, false, { st("repeat", { "1" }, false, { st("park", {}, true) }) }) },
			"sequence.repeat(1, function() {\n\tsequence.repeat(1, function() {\n\t\t//* sequence.park();\n\t});\n});\n" },
		{ "only the ends of the joined arguments are trimmed", { st("set_fits_header", { " a", "b " }) },
			"sequence.set_fits_header(a, b);\n" },
		{ "loop count unchanged, later arguments dropped", { st("repeat", { " 3", "lambda" }) },
			"sequence.repeat( 3, function() {\n});\n" },
		{ "method comparison is case-sensitive", { st("Repeat", { "3", "x" }, false, { plain }) }, "sequence.Repeat(3, x);\n" },
		{ "loop without count", { st("repeat") }, "sequence.repeat(0, function() {\n});\n" },
	};
	IndigoSequenceParser parser;
	for (auto &c : cases)
		EXPECT_EQ(parser.generate(c.statements, 0).toStdString(), c.text) << c.name;
	// The second argument of generate is the indent depth: 2 puts two tabs before the line.
	EXPECT_EQ(parser.generate({ plain }, 2), "\t\tsequence.park();\n");
}

// Double quotes, single quotes, backslashes and newlines inside a text value are each escaped with
// a backslash.
TEST(Writer, QuotedValuesInTheText) {
	struct {
		QString value;
		const char *text;
	} cases[] = {
		{ "two \"quotes\"", "sequence.send_message(\"two \\\"quotes\\\"\");\n" },
		{ "O'Brien", "sequence.send_message(\"O\\'Brien\");\n" },
		{ "C:\\data\\", "sequence.send_message(\"C:\\\\data\\\\\");\n" },
		{ "a\nb", "sequence.send_message(\"a\\nb\");\n" },
	};
	for (auto &c : cases) {
		test_editor e;
		test_item item = make_item("send_message");
		item.set_value(0, c.value);
		e.items << item;
		const QStringList lines = e.generate_script().split('\n');
		// Splitting on newlines gives four pieces: the declaration, the call, start(), and the
		// empty piece after the final newline.
		ASSERT_EQ(lines.size(), 4);
		EXPECT_EQ(lines[1] + "\n", QString::fromUtf8(c.text));
	}
}
