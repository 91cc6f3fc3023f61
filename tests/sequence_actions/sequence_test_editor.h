// A screenless stand-in for the sequence editor: items hold their parameter
// values the way the item editors do, and are turned into statements and back
// the way the editor converts them.
#ifndef ZEL_SEQUENCE_TEST_EDITOR_H
#define ZEL_SEQUENCE_TEST_EDITOR_H

#include "indigo_sequence_parser.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

struct test_item {
	QString action;
	bool omitted = false;
	QMap<int, QVariant> editors;	// editor state by parameter index
	QList<test_item> children;

	// What the item's editor gives and takes (by the parameter's kind).
	QVariant value(int index) const;
	void set_value(int index, const QVariant &value);
	bool operator==(const test_item &o) const;
};

// An item of the action with every editor at its catalogue default.
test_item make_item(const QString &action);

struct test_editor {
	QString name;
	QList<test_item> items;

	QList<SequenceStatement> build_statements(const QString &object) const;
	QString generate_script() const;
	// Parses and validates text; on success replaces the content, else keeps it
	// and returns the validation messages.
	bool load_script(const QString &text, QStringList *errors = nullptr);
	void load_statements(const QList<SequenceStatement> &statements);
	// Items in flattened order (each repeat followed by its nested items) and
	// the count of those not omitted.
	int active_item_count() const;
};

#endif
