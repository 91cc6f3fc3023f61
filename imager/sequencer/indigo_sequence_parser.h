// Sequence texts: statements written as the JavaScript that the sequencer
// library records, read back from such a text, and checked against the catalogue.
#ifndef ZEL_INDIGO_SEQUENCE_PARSER_H
#define ZEL_INDIGO_SEQUENCE_PARSER_H

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

struct SequenceStatement {
	bool omitted = false;
	QString object;
	QString method;
	QStringList args;
	QList<SequenceStatement> body;

	bool operator==(const SequenceStatement &other) const {
		return omitted == other.omitted && object == other.object && method == other.method && args == other.args &&
			body == other.body;
	}
	bool operator!=(const SequenceStatement &other) const { return !(*this == other); }
};

class IndigoSequenceParser : public QObject {
	Q_OBJECT

public:
	explicit IndigoSequenceParser(QObject *parent = nullptr);
	~IndigoSequenceParser() override;

	// The statements as text, loop bodies indented by one TAB per depth.
	QString generate(const QList<SequenceStatement> &statements, unsigned depth = 0) const;
	// The statements that text holds, in text order; never fails.
	QList<SequenceStatement> parse(const QString &text) const;
	// True when every statement passes; else emits validationError once.
	bool validate(const QList<SequenceStatement> &statements);

	static const QString &stringPattern();
	static const QString &statementPattern();
	static const QString &partsPattern();

signals:
	void validationError(QString errorMessage);

private:
	bool validate(const QList<SequenceStatement> &statements, int depth);
};

#endif
