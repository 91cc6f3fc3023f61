// Reading sequence texts back into statements, and checking them.
#include "indigo_sequence_parser.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Statements in a compact form: [//*]object.method(arg|arg){body}; ...
QString describe(const QList<SequenceStatement> &statements) {
	QStringList parts;
	for (const SequenceStatement &s : statements) {
		QString d = (s.omitted ? "//*" : "") + s.object + "." + s.method + "(" + s.args.join("|") + ")";
		if (!s.body.isEmpty())
			d += "{" + describe(s.body) + "}";
		parts << d;
	}
	return parts.join("; ");
}

QString read(const QString &text) {
	return describe(IndigoSequenceParser().parse(text));
}

// Builds a statement on the object named sequence. It is not omitted unless the caller sets that
// afterwards.
SequenceStatement st(const QString &method, const QStringList &args = {}, const QList<SequenceStatement> &body = {}) {
	SequenceStatement s;
	s.object = "sequence";
	s.method = method;
	s.args = args;
	s.body = body;
	return s;
}

}  // namespace

// The statement and parts patterns must compile and keep these exact lengths, so any edit to
// either pattern text fails here. The -1 skips the length check for the string pattern, which is
// only required to compile.
TEST(Reader, PatternsAreValid) {
	struct {
		const QString &pattern;
		int length;
	} cases[] = {
		{ IndigoSequenceParser::statementPattern(), 208 },
		{ IndigoSequenceParser::partsPattern(), 198 },
		{ IndigoSequenceParser::stringPattern(), -1 },
	};
	for (auto &c : cases) {
		QRegularExpression re(c.pattern);
		EXPECT_TRUE(re.isValid()) << c.pattern.toStdString() << ": " << re.errorString().toStdString();
		if (c.length >= 0) {
			EXPECT_EQ(c.pattern.size(), c.length) << c.pattern.toStdString();
		}
	}
	QRegularExpression parts(IndigoSequenceParser::partsPattern());
	EXPECT_EQ(parts.captureCount(), 9);	// eight groups and the brace definition
	// Braces nested inside the callback, including an object literal, stay in group 6 as part of
	// the whole body. Group 5 holds the loop count.
	auto m = parts.match("s.repeat(2, function() { a.b({}); { { } } });");
	ASSERT_TRUE(m.hasMatch());
	EXPECT_EQ(m.captured(5), "2");
	EXPECT_EQ(m.captured(6), " a.b({}); { { } } ");
}

// A line that starts with // is dropped, but a statement after a trailing // on the same line is
// still read. A call not closed by ";" on its own line is skipped. A declaration whose name is in
// apostrophes yields no statement. A loop with a non-digit count yields only its body's
// statements.
TEST(Reader, StatementForms) {
	struct {
		const char *name, *text, *statements;
	} cases[] = {
		{ "comment lines dropped, //* kept",
			"  // sequence.park();\n//* sequence.park();\nsequence.home(); // sequence.unpark();\n",
			"//*sequence.park(); sequence.home(); sequence.unpark()" },
		{ "other JavaScript passed over",
			"var x = 1;\nif (x) { y(); }\nfunction f() {}\ns.a(b));\ns.wait(5)\n;\nsequence.wait(5);\n", "sequence.wait(5)" },
		{ "any object name", "var seq = new Sequence('N');\nseq.park();\n", "seq.park()" },
		{ "loop count must be digits", "s.repeat(n, function() {\n\ts.park();\n});\n", "s.park()" },
		{ "loop gains lambda, nested statements in its body",
			"s.repeat(2, function() {\n\ts.wait(1);\n\ts.park();\n});\n", "s.repeat(2|lambda){s.wait(1); s.park()}" },
		{ "omitted loop marks its body", "//* s.repeat(2, function() {\n\ts.park();\n//* });\n",
			"//*s.repeat(2|lambda){//*s.park()}" },
		{ "white space between parentheses is one empty argument", "s.wait( );\ns.park();\n", "s.wait(); s.park()" },
		{ "clear_focus_selection renamed", "s.clear_focus_selection();\n", "s.clear_focuser_selection()" },
		{ "declaration with quoted name", "var s = new Sequence(\"a, (b)\");\n", "s.Sequence(\"a, (b)\")" },
		{ "arguments trimmed, empty pieces dropped", "s.set_frame( 1 ,2,, 3 );\n", "s.set_frame(1|2|3)" },
		{ "literal tokens stay as written", "s.send_message(\"&C*&<L*&>R*\");\n", "s.send_message(\"&C*&<L*&>R*\")" },
		{ "CRLF lines", "var s = new Sequence(\"N\");\r\ns.park();\r\ns.start();\r\n", "s.Sequence(\"N\"); s.park(); s.start()" },
	};
	for (auto &c : cases)
		EXPECT_EQ(read(c.text).toStdString(), c.statements) << c.name;
	// A call with only white space between its parentheses has one empty argument.
	auto statements = IndigoSequenceParser().parse("s.wait( );");
	// describe prints both forms as (), so the argument lists are checked directly. Empty
	// parentheses give an empty list, and white space gives one empty string.
	ASSERT_EQ(statements.size(), 1);
	EXPECT_EQ(statements[0].args, QStringList({ "" }));
	EXPECT_TRUE(IndigoSequenceParser().parse("s.wait();")[0].args.isEmpty());
}

// A quote or brace inside a string never swallows or flattens the statements after it.
TEST(Reader, StringLiteralsAreReadWithTheirEscapes) {
	// An escaped quote does not end a literal. Commas, parentheses, braces and statement text
	// inside it therefore split nothing and open or close no block. An apostrophe inside a
	// trailing // comment starts no literal.
	struct {
		const char *name, *text, *statements;
	} cases[] = {
		{ "escaped quote before a comma and a parenthesis", "s.send_message(\"a\\\", b) c\");\ns.park();\n",
			"s.send_message(\"a\\\", b) c\"); s.park()" },
		{ "escaped quote in the declaration", "var s = new Sequence(\"say \\\"hi\\\"\");\ns.park();\n",
			"s.Sequence(\"say \\\"hi\\\"\"); s.park()" },
		{ "backslash before the closing quote", "s.set_fits_header(\"K\\\\\", \"x\");\ns.park();\n",
			"s.set_fits_header(\"K\\\\\"|\"x\"); s.park()" },
		{ "braces in a string inside a loop",
			"s.repeat(2, function() {\n\ts.send_message(\"}); s.park(); {\");\n\ts.wait(1);\n});\ns.home();\n",
			"s.repeat(2|lambda){s.send_message(\"}); s.park(); {\"); s.wait(1)}; s.home()" },
		{ "apostrophe literal with a brace", "s.repeat(1, function() {\n\ts.send_message('{');\n});\n",
			"s.repeat(1|lambda){s.send_message('{')}" },
		{ "statement text in a string is no statement", "s.send_message(\"s.park();\");\n", "s.send_message(\"s.park();\")" },
		{ "unterminated quote in a trailing comment", "s.park(); // don't\ns.home();\n", "s.park(); s.home()" },
		{ "literal with a line continuation", "s.send_message(\"a\\\nb\");\ns.park();\n", "s.send_message(\"a\\\nb\"); s.park()" },
		{ "placeholder-like text in a literal", "s.send_message(\"\xEE\x80\x80" "0\", \"x\");\n",
			"s.send_message(\"\xEE\x80\x80" "0\"|\"x\")" },
	};
	// The texts are decoded as UTF-8 because one case holds non-ASCII bytes.
	for (auto &c : cases)
		EXPECT_EQ(read(QString::fromUtf8(c.text)).toStdString(), c.statements) << c.name;
}

// Deep or long blocks and stray quotes end with what can be read, never with
// a crash, and never with a silently empty result.
TEST(Reader, HostileTextsEndCleanly) {
	// Builds 3000 loops nested one inside the next around a single wait, between a park and a
	// home.
	QString deep_loops = "s.park();\n";
	for (int i = 0; i < 3000; i++)
		deep_loops += "s.repeat(1, function() {\n";
	deep_loops += "s.wait(1);\n";
	for (int i = 0; i < 3000; i++)
		deep_loops += "});\n";
	deep_loops += "s.home();\n";
	// One loop holding 20000 waits, followed by a home. Counted at every depth, that is 20000 + 2
	// = 20002 statements.
	QString long_loop = "s.repeat(2, function() {\n";
	for (int i = 0; i < 20000; i++)
		long_loop += "\ts.wait(1);\n";
	long_loop += "});\ns.home();\n";
	struct {
		const char *name;
		QString text;
		const char *top_level;	// methods of the top-level statements
		int all;	// statements at every depth, -1 to skip
	} cases[] = {
		{ "3000 nested loops", deep_loops, "park repeat home", -1 },
		{ "loop with 20000 statements", long_loop, "repeat home", 20002 },
		{ "unclosed braces", "s.repeat(1, function() {" + QString(100000, '{') + "\n});\ns.park();\n", "park", 1 },
		{ "quotes only", QString(200001, '"') + "s.park();", "park", 1 },
		{ "apostrophes and a quote", QString(100000, '\'') + "\"\ns.park();", "park", 1 },
		{ "unterminated literal of backslashes", "s.park();\ns.send_message(\"" + QString(200000, '\\'), "park", 1 },
		{ "parentheses", QString(50000, '(') + "s.park();", "park", 1 },
		{ "unterminated declaration", "var s = new Sequence(\"" + QString(5000, 'x') + "\ns.park();", "park", 1 },
	};
	// For each text, the top-level methods must match. Where a count is given, the total including
	// loop bodies must match too. The malformed cases must still yield the park that comes before
	// or after the junk.
	for (auto &c : cases) {
		const auto statements = IndigoSequenceParser().parse(c.text);
		QStringList methods;
		for (const SequenceStatement &s : statements)
			methods << s.method;
		EXPECT_EQ(methods.join(' ').toStdString(), c.top_level) << c.name;
		// Each statement adds one plus the total of its body. std::function lets the lambda call
		// itself.
		std::function<int(const QList<SequenceStatement> &)> count = [&count](const QList<SequenceStatement> &l) {
			int n = 0;
			for (const SequenceStatement &s : l)
				n += 1 + count(s.body);
			return n;
		};
		if (c.all >= 0) {
			EXPECT_EQ(count(statements), c.all) << c.name;
		}
	}
	// Validating the deep text must stop at the first nested loop and emit that single message
	// once, not once per level.
	IndigoSequenceParser parser;
	QStringList messages;
	QObject::connect(&parser, &IndigoSequenceParser::validationError, [&messages](QString m) { messages << m; });
	EXPECT_FALSE(parser.validate(parser.parse(deep_loops)));
	EXPECT_EQ(messages, QStringList({ "repeat() cannot be nested in repeat()" }));
}

// Each case gives statements and the one message validation must emit, or null when they pass. The
// result is false exactly when a message is emitted. The loop-body case shows that a body is
// checked before the repeat's own argument count.
TEST(Reader, ValidatorMessages) {
	const SequenceStatement park = st("park");
	struct {
		const char *name;
		QList<SequenceStatement> statements;
		const char *message;	// null: passes
	} cases[] = {
		{ "worked example shape",
			{ st("Sequence", { "\"N\"" }), st("repeat", { "3", "lambda" }, { st("capture_batch", { "10", "60" }) }), park, st("start") },
			nullptr },
		{ "empty list", {}, nullptr },
		{ "start with arguments", { st("start", { "a" }) }, "start() does not accept parameters" },
		{ "Sequence with two", { st("Sequence", { "a", "b" }) }, "Sequence() accepts 0 or 1 parameter, got 2" },
		{ "loop built by the editor", { st("repeat", { "3" }) }, "repeat() accepts 2 parameters, got 1" },
		{ "loop body checked first", { st("repeat", { "3" }, { st("park", { "1" }) }) }, "park() accepts 0 parameters, got 1" },
		{ "unknown method", { st("start_preview", { "1" }) }, "start_preview() is not a valid function" },
		{ "case-sensitive", { st("Park") }, "Park() is not a valid function" },
		{ "wrong count", { st("capture_batch", { "10" }) }, "capture_batch() accepts 2 parameters, got 1" },
		{ "first failure only", { st("park", { "1" }), st("nothing") }, "park() accepts 0 parameters, got 1" },
		{ "loop in a loop refused",
			{ st("repeat", { "2", "lambda" }, { st("repeat", { "3", "lambda" }, { park }) }) },
			"repeat() cannot be nested in repeat()" },
		{ "percent signs in a method name", { st("%1%2") }, "%1%2() is not a valid function" },
	};
	// A fresh parser and message list for each case keep one case's messages out of the next. A
	// case with two faults still yields only its first message.
	for (auto &c : cases) {
		IndigoSequenceParser parser;
		QStringList messages;
		QObject::connect(&parser, &IndigoSequenceParser::validationError, [&messages](QString m) { messages << m; });
		const bool ok = parser.validate(c.statements);
		EXPECT_EQ(ok, c.message == nullptr) << c.name;
		EXPECT_EQ(messages, c.message ? QStringList({ c.message }) : QStringList()) << c.name;
	}
}

// The parser reads a loop nested in a loop in full, including the statement after the inner loop.
// Refusing it is left to validate.
TEST(Reader, NestedLoopIsReadInFullAndRefused) {
	const QString text =
		"var sequence = new Sequence(\"N\");\n"
		"sequence.repeat(2, function() {\n"
		"\tsequence.repeat(3, function() {\n"
		"\t\tsequence.wait(1);\n"
		"\t});\n"
		"\tsequence.park();\n"
		"});\n"
		"sequence.start();\n";
	IndigoSequenceParser parser;
	const auto statements = parser.parse(text);
	EXPECT_EQ(describe(statements),
		"sequence.Sequence(\"N\"); sequence.repeat(2|lambda){sequence.repeat(3|lambda){sequence.wait(1)}; sequence.park()}; "
		"sequence.start()");
	QStringList messages;
	QObject::connect(&parser, &IndigoSequenceParser::validationError, [&messages](QString m) { messages << m; });
	EXPECT_FALSE(parser.validate(statements));
	EXPECT_EQ(messages, QStringList({ "repeat() cannot be nested in repeat()" }));
}

// Arguments full of quotes, commas, parentheses and braces must survive generate and parse
// unchanged.
TEST(Reader, ReadsBackWhatWasWritten) {
	QList<SequenceStatement> written = {
		st("Sequence", { "\"a \\\"quoted\\\" (name), \\'x\\'\"" }),
		st("send_message", { "\"}); sequence.park(); {\\\\\"" }),
		st("repeat", { "2" }, { st("set_fits_header", { "\"K,\"", "\"(v)\"" }), st("wait", { "5" }) }),
		st("start"),
	};
	written[2].body[1].omitted = true;
	IndigoSequenceParser parser;
	auto read_back = parser.parse(parser.generate(written, 0));
	// Parsing gives repeat a lambda argument that the written statement lacks, so it is appended
	// to the expectation before comparing.
	written[2].args << "lambda";
	EXPECT_EQ(describe(read_back), describe(written));
	// Besides the descriptions, the two statement lists must also compare equal with operator==.
	EXPECT_TRUE(read_back == written);
}
