// Argument texts of sequence statements: a parameter value rendered as the
// JavaScript text of one call argument, and that text read back into a value.
#ifndef ZEL_SEQUENCE_ARGUMENTS_H
#define ZEL_SEQUENCE_ARGUMENTS_H

#include <QString>
#include <QVariant>

// value as a JavaScript string literal in double quotes: backslash, both quotes,
// control characters, U+2028 and U+2029 escaped, everything else as it is.
QString quoteArgument(const QString &value);

// Inverse of quoteArgument for one complete double-quoted literal (every JavaScript
// escape is read); a number is returned unchanged; any other text only loses the
// backslash of \' and \" and, when it then begins and ends with a double quote,
// those two quotes.
QString unquoteArgument(const QString &argument);

// The argument text of a parameter value of the given SequenceParameterType:
// a bool value gives true or false; Text, Choice and DateTime a quoted text;
// the numeric kinds the number in its shortest exact form; an invalid value, or
// a value of a numeric kind that is no number, an empty text.
QString renderArgument(const QVariant &value, int type);

// The value an item editor takes from an argument text: a bool for a Boolean
// parameter (true exactly for "true" in any case), else unquoteArgument's text.
QVariant argumentValue(const QString &argument, int type);

#endif
