// IndigoSequence: the sequence editor. A scrollable list of sequence items
// (IndigoSequenceItem), one level of nesting inside "repeat" items, the action
// menu, drag and drop, the conversion to and from the sequence text and its
// ".js" files, and the lock the sequence tab sets while a sequence runs.
//
// Two numberings of the items: the item index counts every item in flattened
// order (each top-level item followed by the nested items of a repeat), the
// active index only the items that are not omitted (the agent's step numbers).
#ifndef ZEL_INDIGO_SEQUENCE_H
#define ZEL_INDIGO_SEQUENCE_H

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "indigo_sequence_item.h"
#include "indigo_sequence_parser.h"

class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class IndigoSequence : public QWidget {
	Q_OBJECT

public:
	explicit IndigoSequence(QWidget *parent = nullptr);
	~IndigoSequence() override;

	// Counting and lookup over the flattened order.
	int itemCount() const;
	int activeItemCount() const;
	IndigoSequenceItem *itemAt(int index) const;
	int activeToItemIndex(int step) const;
	void scrollToItem(int index);
	double totalExposure() const;

	// Top-level items.
	QList<IndigoSequenceItem *> items() const;
	void addItem(IndigoSequenceItem *item);
	int indexOfItem(IndigoSequenceItem *item) const;
	void removeItem(IndigoSequenceItem *item);
	// The item index of item (top-level or nested), -1 when the editor does not hold it.
	int itemIndexOf(const IndigoSequenceItem *item) const;

	// Script conversion.
	QList<SequenceStatement> buildStatements(const QString &object) const;
	QString generateScript() const;
	// Replaces the content; values the fields cannot hold as written are noted
	// in *notes (kept or refused, as each note says).
	void loadStatements(const QList<SequenceStatement> &statements, QStringList *notes = nullptr);
	// Parses and validates text; loads it and returns true, or shows the
	// "Validation Error" box, keeps the content and returns false. Values that
	// do not fit their fields are shown in a "Sequence Values" box.
	bool loadScript(const QString &text);
	static QString unquoteArgument(const QString &argument);

	// Files: the buttons' handlers ask for a path, the path forms do the work.
	void loadFromFile();
	void saveToFile();
	bool loadFromPath(const QString &path);
	bool saveToPath(const QString &path);

	int dropIndexAt(const QPoint &p) const;
	void showDropIndicator(int index);
	void hideDropIndicator();

	bool enabledState() const { return m_enabled; }
	QLineEdit *nameField() const { return m_name; }
	QToolButton *downloadButton() const { return m_download; }
	QToolButton *loadButton() const { return m_load; }
	QToolButton *saveButton() const { return m_save; }
	QLabel *placeholder() const { return m_placeholder; }
	QScrollArea *scrollArea() const { return m_scroll; }
	QFrame *dropIndicator() const { return m_drop_indicator; }

	// Drag bookkeeping of the items (the item whose drag is under way).
	IndigoSequenceItem *draggedItem() const { return m_dragged; }
	void beginDrag(IndigoSequenceItem *item);
	// The drag of item ended: forget it, delete what a load took out meanwhile.
	void endDrag(IndigoSequenceItem *item);
	// A drop took the dragged item.
	void forgetDraggedItem() { m_dragged = nullptr; }
	// Takes item out of the list or the nested list it is in, without deleting it.
	bool takeItem(IndigoSequenceItem *item);

	// Loaded items build their editors when they show in the view: once the
	// events under way are handled, those in the view now do.
	void scheduleVisibleEditors();
	void buildVisibleEditors();

signals:
	void requestSequence();
	void enable(bool enabled);
	void setSequenceIdle();
	// A value kept outside a range that a device narrowed (for the message log).
	void valueWarning(QString message);

public slots:
	void setEnabledState(bool enabled);
	void setIdle();
	void addItemFromMenu();
	void onNumericRangeChanged(QString type, int paramId, double min, double max);
	void onNumericIncrementChanged(QString type, int paramId, double increment);
	void onComboOptionsChanged(QString type, int paramId, QStringList options);

protected:
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	void contextMenuEvent(QContextMenuEvent *event) override;
	void dragEnterEvent(QDragEnterEvent *event) override;
	void dragMoveEvent(QDragMoveEvent *event) override;
	void dragLeaveEvent(QDragLeaveEvent *event) override;
	void dropEvent(QDropEvent *event) override;

private:
	void clearItems();
	void drop_item(IndigoSequenceItem *item);
	IndigoSequenceItem *itemFromStatement(const SequenceStatement &s, QWidget *parent, QStringList *notes);

	QVBoxLayout *m_main_layout = nullptr;
	QScrollArea *m_scroll = nullptr;
	QWidget *m_content = nullptr;
	QVBoxLayout *m_list = nullptr;
	QFrame *m_drop_indicator = nullptr;
	QPoint m_insertion_point;
	QPointer<IndigoSequenceItem> m_dragged;
	// Items taken out by a load while one of them was being dragged: deleted
	// when that drag ends, so the running drag never loses its source.
	QList<QPointer<IndigoSequenceItem>> m_drag_orphans;
	QLineEdit *m_name = nullptr;
	QToolButton *m_download = nullptr;
	QToolButton *m_load = nullptr;
	QToolButton *m_save = nullptr;
	QLabel *m_placeholder = nullptr;
	bool m_enabled = true;
	bool m_visible_editors_due = false;
	// Per load: one prototype item per action, for the deferred items.
	QHash<QString, IndigoSequenceItem *> m_prototypes;
};

// Builds the action menu of the catalogue's groups (the editor's and a repeat
// item's); every action's triggered signal goes to receiver's slot.
class QMenu;
QMenu *build_sequence_action_menu(QWidget *parent, QObject *receiver, const char *slot, bool nested);

#endif
