// Sequence texts. The writer produces one statement per line; the reader finds
// those statement forms by pattern and passes over any other JavaScript. String
// literals are taken out of the text before the statement patterns run, so that
// nothing inside a literal can end or split a statement.
#include "indigo_sequence_parser.h"

#include "sequence_item_model.h"

#include <QRegularExpression>

namespace {

const QChar LITERAL_MARK(0xE000);
const QChar DEEP_OPEN(0xE001);
const QChar DEEP_CLOSE(0xE002);

// Blocks nested deeper than this are not read as blocks: their braces are
// masked, so the patterns' recursion and the reader's stay bounded. A loop
// inside a loop is refused by the check anyway.
const int MAX_BLOCK_DEPTH = 32;

// Each string literal is replaced in the working text by a placeholder: the same
// quote, the mark, the literal's number in the table, the quote again.
typedef QStringList literal_table;

const QRegularExpression &string_re() {
	static const QRegularExpression re(IndigoSequenceParser::stringPattern());
	return re;
}

const QRegularExpression &statement_re() {
	static const QRegularExpression re(IndigoSequenceParser::statementPattern());
	return re;
}

const QRegularExpression &parts_re() {
	static const QRegularExpression re(IndigoSequenceParser::partsPattern());
	return re;
}

// Drops the lines that are // comments but not //* omission markers.
QString drop_comment_lines(const QString &text) {
	QString out;
	const QStringList lines = text.split(QLatin1Char('\n'));
	for (const QString &line : lines) {
		const QString trimmed = line.trimmed();
		if (trimmed.startsWith(QLatin1String("//")) && !trimmed.startsWith(QLatin1String("//*")))
			continue;
		out += line;
		out += QLatin1Char('\n');
	}
	return out;
}

// Replaces every string literal by its placeholder and keeps the literal.
QString protect_literals(const QString &text, literal_table &table) {
	QString out;
	int done = 0;
	auto it = string_re().globalMatch(text);
	while (it.hasNext()) {
		const QRegularExpressionMatch m = it.next();
		out += text.midRef(done, m.capturedStart() - done);
		const QChar quote = m.captured().front();
		out += quote;
		out += LITERAL_MARK;
		out += QString::number(table.size());
		out += quote;
		table.append(m.captured());
		done = m.capturedEnd();
	}
	out += text.midRef(done);
	return out;
}

// Masks the braces of blocks deeper than MAX_BLOCK_DEPTH.
void mask_deep_blocks(QString &working) {
	int depth = 0;
	for (QChar &c : working) {
		if (c == QLatin1Char('{')) {
			if (++depth > MAX_BLOCK_DEPTH)
				c = DEEP_OPEN;
		} else if (c == QLatin1Char('}') && depth > 0) {
			if (depth-- > MAX_BLOCK_DEPTH)
				c = DEEP_CLOSE;
		}
	}
}

// Puts the literals and masked braces back into one argument text.
QString restore_literals(const QString &argument, const literal_table &table) {
	static const QRegularExpression placeholder(QStringLiteral("([\"'])\\x{E000}(\\d+)\\1"));
	QString text = argument;
	text.replace(DEEP_OPEN, QLatin1Char('{')).replace(DEEP_CLOSE, QLatin1Char('}'));
	if (!text.contains(LITERAL_MARK))
		return text;
	QString out;
	int done = 0;
	auto it = placeholder.globalMatch(text);
	while (it.hasNext()) {
		const QRegularExpressionMatch m = it.next();
		bool ok = false;
		const int index = m.captured(2).toInt(&ok);
		if (!ok || index >= table.size())
			continue;
		out += text.midRef(done, m.capturedStart() - done);
		out += table[index];
		done = m.capturedEnd();
	}
	out += text.midRef(done);
	return out;
}

QList<SequenceStatement> read_statements(const QString &working, const literal_table &table) {
	QList<SequenceStatement> result;
	auto it = statement_re().globalMatch(working);
	while (it.hasNext()) {
		const QRegularExpressionMatch m = it.next();
		SequenceStatement statement;
		statement.omitted = m.captured(0).trimmed().startsWith(QLatin1String("//*"));
		const QRegularExpressionMatch parts = parts_re().match(m.captured(1));
		if (!parts.captured(4).isEmpty()) {
			statement.object = parts.captured(4);
			statement.method = QStringLiteral("repeat");
			statement.args = QStringList { parts.captured(5), QStringLiteral("lambda") };
			statement.body = read_statements(drop_comment_lines(parts.captured(6).trimmed()), table);
			if (statement.omitted)
				for (SequenceStatement &inner : statement.body)
					inner.omitted = true;
		} else if (!parts.captured(7).isEmpty()) {
			statement.object = parts.captured(7);
			statement.method = QStringLiteral("Sequence");
			if (!parts.captured(8).isEmpty())
				statement.args.append(restore_literals(parts.captured(8), table));
		} else {
			statement.object = parts.captured(1);
			statement.method = parts.captured(2);
			if (statement.method == QLatin1String("clear_focus_selection"))
				statement.method = QStringLiteral("clear_focuser_selection");
			const QStringList pieces = parts.captured(3).split(QLatin1Char(','), Qt::SkipEmptyParts);
			for (const QString &piece : pieces)
				statement.args.append(restore_literals(piece.trimmed(), table));
		}
		result.append(statement);
	}
	return result;
}

}  // namespace

IndigoSequenceParser::IndigoSequenceParser(QObject *parent) : QObject(parent) {
}

IndigoSequenceParser::~IndigoSequenceParser() = default;

// A double- or single-quoted JavaScript string literal on one line; a backslash
// takes the next character with it, a line feed included.
const QString &IndigoSequenceParser::stringPattern() {
	static const QString pattern = QStringLiteral(R"re("(?:[^"\\\n]|\\[\s\S])*"|'(?:[^'\\\n]|\\[\s\S])*')re");
	return pattern;
}

// In the block of a loop, runs without braces are taken whole (possessive), so a
// long loop body costs no backtracking stack; the matches are the same.
const QString &IndigoSequenceParser::statementPattern() {
	static const QString pattern = QStringLiteral(
		R"re((?:\/\/\*)?\s*((?:\w+)\.(?:\w+)\((?:[^)]*)\);|(?:\w+)\.repeat\((?:\d+),\s*function\s*\(\)\s*(?&brace)\);|var\s+(?:\w+)\s*=\s*new\s+Sequence\((?:\"[^\"]*\")?\);)(?(DEFINE)(?<brace>\{(?:[^{}]++|(?&brace))*+\})))re");
	return pattern;
}

const QString &IndigoSequenceParser::partsPattern() {
	static const QString pattern = QStringLiteral(
		R"re((\w+)\.(\w+)\(([^)]*)\);|(\w+)\.repeat\((\d+),\s*function\s*\(\)\s*\{((?:[^{}]++|(?&brace))*+)\}\);|var\s+(\w+)\s*=\s*new\s+Sequence\((\"[^\"]*\")?\);(?(DEFINE)(?<brace>\{(?:[^{}]++|(?&brace))*+\})))re");
	return pattern;
}

QString IndigoSequenceParser::generate(const QList<SequenceStatement> &statements, unsigned depth) const {
	QString text;
	const QString indent(static_cast<int>(depth), QLatin1Char('\t'));
	for (const SequenceStatement &s : statements) {
		const QString prefix = s.omitted ? indent + QLatin1String("//* ") : indent;
		if (s.method == QLatin1String("repeat")) {
			const QString count = s.args.isEmpty() ? QStringLiteral("0") : s.args.first();
			text += prefix + s.object + QLatin1String(".repeat(") + count + QLatin1String(", function() {\n");
			QList<SequenceStatement> body = s.body;
			if (s.omitted)
				for (SequenceStatement &inner : body)
					inner.omitted = true;
			text += generate(body, depth + 1);
			text += prefix + QLatin1String("});\n");
			continue;
		}
		const QString args = s.args.join(QLatin1String(", ")).trimmed();
		if (s.method == QLatin1String("Sequence"))
			text += prefix + QLatin1String("var ") + s.object + QLatin1String(" = new Sequence(") + args + QLatin1String(");\n");
		else
			text += prefix + s.object + QLatin1Char('.') + s.method + QLatin1Char('(') + args + QLatin1String(");\n");
	}
	return text;
}

QList<SequenceStatement> IndigoSequenceParser::parse(const QString &text) const {
	literal_table table;
	QString working = protect_literals(drop_comment_lines(text), table);
	mask_deep_blocks(working);
	return read_statements(working, table);
}

bool IndigoSequenceParser::validate(const QList<SequenceStatement> &statements) {
	return validate(statements, 0);
}

bool IndigoSequenceParser::validate(const QList<SequenceStatement> &statements, int depth) {
	const auto &actions = SequenceItemModel::instance().actions();
	for (const SequenceStatement &s : statements) {
		QString message;
		const int count = s.args.size();
		if (s.method == QLatin1String("start")) {
			if (count != 0)
				message = QStringLiteral("start() does not accept parameters");
		} else if (s.method == QLatin1String("Sequence")) {
			if (count > 1)
				message = QStringLiteral("Sequence() accepts 0 or 1 parameter, got %1").arg(count);
		} else if (s.method == QLatin1String("repeat")) {
			// The editor holds no loop inside a loop, so one is refused, not emptied.
			if (depth > 0)
				message = QStringLiteral("repeat() cannot be nested in repeat()");
			else if (!validate(s.body, depth + 1))
				return false;
			else if (count != 2)
				message = QStringLiteral("repeat() accepts 2 parameters, got %1").arg(count);
		} else {
			auto action = actions.constFind(s.method);
			if (action == actions.constEnd())
				message = QStringLiteral("%1() is not a valid function").arg(s.method);
			else if (count != action->parameters.size())
				message = QStringLiteral("%1() accepts %2 parameters, got %3")
					.arg(s.method, QString::number(action->parameters.size()), QString::number(count));
		}
		if (!message.isEmpty()) {
			emit validationError(message);
			return false;
		}
	}
	return true;
}
