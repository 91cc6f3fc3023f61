// Argument texts of sequence statements. Quoting is a complete JavaScript string
// escape so that no value can end its literal early; reading undoes exactly it.
#include "sequence_arguments.h"

#include "sequence_item_model.h"

#include <QRegularExpression>
#include <cmath>

namespace {

void append_unicode_escape(QString &out, ushort code) {
	out += QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
}

// A whole, unsigned or signed, JavaScript decimal number literal.
bool is_number_text(const QString &text) {
	static const QRegularExpression number(QStringLiteral("^[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?$"));
	return number.match(text).hasMatch();
}

int hex_value(QChar c) {
	const ushort u = c.unicode();
	if (u >= '0' && u <= '9')
		return u - '0';
	if (u >= 'a' && u <= 'f')
		return u - 'a' + 10;
	if (u >= 'A' && u <= 'F')
		return u - 'A' + 10;
	return -1;
}

// Reads count hex digits at text[at]; false when they are not all there.
bool read_hex(const QString &text, int at, int count, uint *value) {
	if (at + count > text.size())
		return false;
	uint v = 0;
	for (int i = 0; i < count; i++) {
		const int d = hex_value(text[at + i]);
		if (d < 0)
			return false;
		v = v * 16 + (uint)d;
	}
	*value = v;
	return true;
}

// Decodes the escape at text[i] == '\\', appends its character(s) to out and
// returns the index after it.
int decode_escape(const QString &text, int i, QString &out) {
	if (i + 1 >= text.size()) {
		out += QLatin1Char('\\');
		return i + 1;
	}
	const QChar c = text[i + 1];
	uint code;
	switch (c.unicode()) {
	case 'n': out += QLatin1Char('\n'); return i + 2;
	case 'r': out += QLatin1Char('\r'); return i + 2;
	case 't': out += QLatin1Char('\t'); return i + 2;
	case 'b': out += QLatin1Char('\b'); return i + 2;
	case 'f': out += QLatin1Char('\f'); return i + 2;
	case 'v': out += QLatin1Char('\v'); return i + 2;
	case '0':
		if (i + 2 < text.size() && text[i + 2].isDigit())
			break;
		out += QChar(0);
		return i + 2;
	case 'x':
		if (read_hex(text, i + 2, 2, &code)) {
			out += QChar(code);
			return i + 4;
		}
		break;
	case 'u':
		if (read_hex(text, i + 2, 4, &code)) {
			out += QChar(code);
			return i + 6;
		}
		if (i + 2 < text.size() && text[i + 2] == QLatin1Char('{')) {
			const int close = text.indexOf(QLatin1Char('}'), i + 3);
			if (close > i + 3 && close - (i + 3) <= 6 && read_hex(text, i + 3, close - (i + 3), &code) && code <= 0x10FFFF) {
				out += QString::fromUcs4(&code, 1);
				return close + 1;
			}
		}
		break;
	case '\r':
		// Line continuation: backslash and a line terminator give nothing.
		return (i + 2 < text.size() && text[i + 2] == QLatin1Char('\n')) ? i + 3 : i + 2;
	case '\n':
	case 0x2028:
	case 0x2029:
		return i + 2;
	}
	out += c;
	return i + 2;
}

// True when text is exactly one double-quoted literal: no unescaped quote inside.
bool is_double_quoted_literal(const QString &text) {
	const int last = text.size() - 1;
	if (last < 1 || text[0] != QLatin1Char('"') || text[last] != QLatin1Char('"'))
		return false;
	for (int i = 1; i < last; i++) {
		if (text[i] == QLatin1Char('"'))
			return false;
		if (text[i] == QLatin1Char('\\') && ++i == last)
			return false;	// the closing quote is escaped
	}
	return true;
}

}  // namespace

QString quoteArgument(const QString &value) {
	QString out;
	out.reserve(value.size() + 2);
	out += QLatin1Char('"');
	for (const QChar c : value) {
		const ushort u = c.unicode();
		switch (u) {
		case '\\': out += QLatin1String("\\\\"); break;
		case '"': out += QLatin1String("\\\""); break;
		case '\'': out += QLatin1String("\\'"); break;
		case '\n': out += QLatin1String("\\n"); break;
		case '\r': out += QLatin1String("\\r"); break;
		case '\t': out += QLatin1String("\\t"); break;
		case '\b': out += QLatin1String("\\b"); break;
		case '\f': out += QLatin1String("\\f"); break;
		case '\v': out += QLatin1String("\\v"); break;
		default:
			if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029)
				append_unicode_escape(out, u);
			else
				out += c;
		}
	}
	out += QLatin1Char('"');
	return out;
}

QString unquoteArgument(const QString &argument) {
	bool number = false;
	argument.toDouble(&number);
	if (number)
		return argument;
	if (is_double_quoted_literal(argument)) {
		const QString inner = argument.mid(1, argument.size() - 2);
		QString out;
		for (int i = 0; i < inner.size();) {
			if (inner[i] == QLatin1Char('\\'))
				i = decode_escape(inner, i, out);
			else
				out += inner[i++];
		}
		return out;
	}
	QString text = argument;
	text.replace(QLatin1String("\\'"), QLatin1String("'"));
	text.replace(QLatin1String("\\\""), QLatin1String("\""));
	if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
		text = text.mid(1, text.size() - 2);
	return text;
}

QString renderArgument(const QVariant &value, int type) {
	using namespace SequenceParameterType;
	if (value.type() == QVariant::Bool || type == Boolean)
		return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
	if (type == Text || type == Choice || type == DateTime)
		return quoteArgument(value.toString());
	switch (value.userType()) {
	case QMetaType::Int:
	case QMetaType::UInt:
	case QMetaType::LongLong:
	case QMetaType::ULongLong:
		return value.toString();
	case QMetaType::Double:
	case QMetaType::Float:
		return std::isfinite(value.toDouble()) ? QVariant(value.toDouble()).toString() : QString();
	default:
		break;
	}
	// Any other value is written only when it is a plain number, so no text can
	// turn into code where a number is expected.
	const QString text = value.toString().trimmed();
	return is_number_text(text) ? text : QString();
}

QVariant argumentValue(const QString &argument, int type) {
	if (type == SequenceParameterType::Boolean)
		return QVariant(argument.toLower() == QLatin1String("true"));
	return QVariant(unquoteArgument(argument));
}
