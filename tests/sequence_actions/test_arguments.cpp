// Argument texts: quoting, reading back, and rendering values by parameter kind.
#include "js_eval.h"
#include "sequence_arguments.h"
#include "sequence_item_model.h"

#include <QDateTime>
#include <cmath>
#include <gtest/gtest.h>

using namespace SequenceParameterType;

namespace {

// Values that have ended or broken string literals, statements and lines.
const QStringList hostile = {
	"", "plain", "O'Brien", "say \"hi\"", "back\\slash", "\\\"", "\\", "ends with \\", "\\'", "'\"'\"",
	"\"); sequence.park(); (\"", "x\\\"); sequence.park(); //", "a, b (c) {d}", "});", "//* sequence.park();",
	"/* open", "line\nbreak", "tab\there", "cr\rlf\r\n", QString::fromUtf8("nul\0in", 6), QString(QChar(0x1f)),
	QString::fromUtf8("\u2028 and \u2029"), QString::fromUtf8("M\u00e9ssier \u65e5\u672c \U0001F52D"), "&C*&<L*&>R*",
	QString(QChar(0xE000)) + "0", "\"\xEE\x80\x80" "0\"", "\x7f", "${x}`",
};

}  // namespace

TEST(Arguments, QuoteIsACompleteStringEscape) {
	struct {
		QString value;
		const char *text;
	} cases[] = {
		{ "L", "\"L\"" },
		{ "say \"hi\"", "\"say \\\"hi\\\"\"" },
		{ "O'Brien", "\"O\\'Brien\"" },
		{ "a\\b", "\"a\\\\b\"" },
		{ "\\\"", "\"\\\\\\\"\"" },	// backslash before a quote: both escaped
		{ "a\nb\tc\rd", "\"a\\nb\\tc\\rd\"" },
		{ QString::fromUtf8("\u2028\u2029"), "\"\\u2028\\u2029\"" },
		{ QString(QChar(1)) + QChar(0x7f), "\"\\u0001\\u007f\"" },
		{ QString::fromUtf8("\u00e9"), "\"\xC3\xA9\"" },
	};
	for (auto &c : cases)
		EXPECT_EQ(quoteArgument(c.value), QString::fromUtf8(c.text)) << c.text;
}

// For every hostile value, unquoting the quoted text must give the value back exactly. The quoted
// text may hold no raw line feed or carriage return, so a written argument stays on one line of
// the script.
TEST(Arguments, UnquoteIsTheExactInverse) {
	for (const QString &v : hostile) {
		const QString quoted = quoteArgument(v);
		EXPECT_EQ(unquoteArgument(quoted), v) << quoted.toStdString();
		EXPECT_FALSE(quoted.contains('\n') || quoted.contains('\r')) << quoted.toStdString();
	}
}

// Each quoted value is evaluated as a JavaScript expression and must yield the original string, so
// the escapes agree with what the engine reads.
TEST(Arguments, QuotedValuesEvaluateToThemselvesInJavaScript) {
	js_context js;
	for (const QString &v : hostile) {
		QString result;
		ASSERT_TRUE(js.eval_string(quoteArgument(v), &result)) << quoteArgument(v).toStdString();
		EXPECT_EQ(result, v) << quoteArgument(v).toStdString();
	}
}

TEST(Arguments, UnquoteReadsHandWrittenTexts) {
	struct {
		QString argument, value;
	} cases[] = {
		{ "60", "60" }, { "-1.5", "-1.5" }, { "1e3", "1e3" },	// numbers stay as written
		{ "\"\\x41\\u0042\\u{43}\\0\"", QString("ABC") + QChar(0) },
		{ "\"a\\\nb\"", "ab" },	// line continuation
		{ "\"\\q\"", "q" },	// needless escape
		{ "'O\\'Brien'", "'O'Brien'" },	// apostrophes around a text stay
		{ "\"abc\\\"", "abc" },	// not one literal: escapes dropped, quotes removed
		{ "\\\"abc\\\"", "abc" },
		{ "\"", "\"" },
		{ "", "" },
		{ "TRUE", "TRUE" },
	};
	for (auto &c : cases)
		EXPECT_EQ(unquoteArgument(c.argument), c.value) << c.argument.toStdString();
}

// renderArgument chooses the text by value and kind. A bool always gives true or false. The
// strings yes and false map to flags under Boolean. Numbers use their shortest form, so 1e6
// becomes 1e+06. Choice, DateTime and Text are quoted, and an empty variant gives "" only for
// Text.
TEST(Arguments, RenderByKind) {
	struct {
		QVariant value;
		int type;
		const char *text;
	} cases[] = {
		{ true, Boolean, "true" }, { false, Boolean, "false" }, { true, Text, "true" },	// a bool value is a flag whatever the kind
		{ QString("yes"), Boolean, "true" }, { QString("false"), Boolean, "false" },
		{ 10, Integer, "10" }, { -3, Integer, "-3" },
		{ 60.0, Number, "60" }, { 0.5, Number, "0.5" }, { 0.1, Number, "0.1" }, { 1e6, Number, "1e+06" },
		{ 12.5125, Hours, "12.5125" }, { -0.25, Degrees, "-0.25" },
		{ QString("Dark"), Choice, "\"Dark\"" }, { QString("2024-05-01 22:30:00"), DateTime, "\"2024-05-01 22:30:00\"" },
		{ QString("a\"b"), Text, "\"a\\\"b\"" },
		{ QVariant(), Text, "\"\"" }, { QVariant(), Integer, "" }, { QVariant(), Number, "" },
		// Text where a number belongs is written only when it is a number.
		{ QString("1e3"), Number, "1e3" }, { QString(" 42 "), Integer, "42" },
		{ QString("1); sequence.park(); ("), Integer, "" }, { QString("x"), Hours, "" },
		{ std::nan(""), Number, "" }, { HUGE_VAL, Number, "" },
	};
	// Under numeric kinds, text is written only when it parses as a finite number after trimming.
	// An injected call, NaN and infinity all render as an empty argument.
	for (auto &c : cases)
		EXPECT_EQ(renderArgument(c.value, c.type), QString::fromUtf8(c.text)) << c.text << " " << c.type;
}

// Boolean is true only for a case-insensitive true, so yes and 1 are false. Quoted Text is
// unquoted, and numeric kinds keep the argument as a string.
TEST(Arguments, ValueFromArgument) {
	struct {
		const char *argument;
		int type;
		QVariant value;
	} cases[] = {
		{ "true", Boolean, true }, { "TRUE", Boolean, true }, { "yes", Boolean, false }, { "1", Boolean, false },
		{ "\"a\\\"b\"", Text, QString("a\"b") }, { "1e3", Number, QString("1e3") }, { "12", Integer, QString("12") },
	};
	for (auto &c : cases)
		EXPECT_EQ(argumentValue(c.argument, c.type), c.value) << c.argument;
}
