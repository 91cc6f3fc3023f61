// A plain sequence editor over statements: a list of the actions with their
// run state, enough to upload, follow and download sequences until the
// sequence editor widget takes its place behind sequence_editor_port.
#ifndef ZEL_SEQUENCE_LIST_EDITOR_H
#define ZEL_SEQUENCE_LIST_EDITOR_H

#include <QList>
#include <QListWidget>
#include <QStringList>
#include <QVector>

#include "indigo_sequence_parser.h"
#include "sequence_editor_port.h"

class SequenceListEditor : public QListWidget, public sequence_editor_port {
	Q_OBJECT
public:
	explicit SequenceListEditor(QWidget *parent = nullptr);

	// The sequence: its name and its top-level statements (repeat bodies nested).
	void setStatements(const QString &name, const QList<SequenceStatement> &statements);
	QList<SequenceStatement> statements() const { return m_statements; }
	QString sequenceName() const { return m_name; }
	bool enabledState() const { return m_enabled; }
	// Item states and iterations by item index, for checks.
	int itemState(int index) const;
	int itemIteration(int index) const;
	QStringList validationErrors() const { return m_errors; }

	QWidget *widget() override { return this; }
	QString generateScript() override;
	double totalExposure() override;
	int itemCount() override;
	int activeItemCount() override;
	int activeToItemIndex(int step) override;
	void setItemState(int index, int state) override;
	void setItemIteration(int index, int iteration) override;
	void scrollToItem(int index) override;
	void loadScript(const QString &text) override;
	void enable(bool enabled) override { emit enableRequested(enabled); }
	void setSequenceIdle() override { emit idleRequested(); }

signals:
	void requestSequence();
	void enableRequested(bool enabled);
	void idleRequested();

private slots:
	void setEnabledState(bool enabled);
	void setIdle();

private:
	// The flattened order: each top-level statement, then its body.
	QList<const SequenceStatement *> flattened() const;
	void rebuild();
	void show_item(int index);
	QString m_name;
	QList<SequenceStatement> m_statements;
	QVector<int> m_states, m_iterations;
	QStringList m_errors;
	bool m_enabled = true;
};

#endif
