// IndigoSequenceItem: one action of a sequence in the editor: the state icon
// that doubles as the execution toggle, the title, one editor per parameter and
// the remove button. A "repeat" item also holds a nested list of items.
//
// Values are never changed silently: a value that falls outside a field's range
// (loaded from a file, or a range narrowed by a device) is kept, the field's
// range widened to hold it and the field marked; the caller gets a note to show.
// A value a field cannot hold at all (no number, no date) is refused with a note.
#ifndef ZEL_INDIGO_SEQUENCE_ITEM_H
#define ZEL_INDIGO_SEQUENCE_ITEM_H

#include <functional>

#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QFrame>
#include <QWidget>

class QDrag;
class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;
class IndigoSequence;

// Makes the editor's icons reachable (static linking drops them otherwise).
void init_sequence_icons();

// The MIME type of a dragged item's payload.
extern const char *const SEQUENCE_ITEM_MIME_TYPE;

class IndigoSequenceItem : public QWidget {
	Q_OBJECT

public:
	IndigoSequenceItem(const QString &action, QWidget *parent = nullptr);
	~IndigoSequenceItem() override;

	// Deferred editors (long loaded sequences): an item made with a prototype
	// builds its parameter editors when it first shows in the editor's view or
	// when anything needs them. Until then it holds the values given and what
	// its editors will give back, read through the prototype (an item of the
	// same action with its editors); a value the prototype does not take as
	// given builds the editors at once, so the note comes from the item itself.
	IndigoSequenceItem(const QString &action, QWidget *parent, IndigoSequenceItem *prototype);
	// A hidden item with its editors, to make deferred items of its action with.
	static IndigoSequenceItem *makePrototype(const QString &action, QWidget *parent);
	bool editorsBuilt() const { return m_built; }
	void buildEditors();
	// The parameter indexes that have (or will have) an editor.
	QList<int> parameterIndexes() const;

	// The items' look, for the editor that holds them.
	static const char *styleSheet();

	const QString &action() const { return m_action; }
	bool isRepeat() const;
	bool isOmitted() const { return m_omitted; }
	bool enabledState() const { return m_enabled; }

	// Run state: each sets the execution toggle's icon only.
	void setIdle();
	void setBusy();
	void setAlert();
	void setOk();
	// The resource path of the icon shown now.
	const QString &stateIcon() const { return m_icon; }
	void setIteration(int iteration);

	void setOmitted(bool omitted, bool propagate);

	// Nested list of a repeat item; other items ignore these.
	void addChildItem(IndigoSequenceItem *item);
	void insertChildItem(int index, IndigoSequenceItem *item);
	// Takes item out of the nested list without deleting it; false when absent.
	bool takeChildItem(IndigoSequenceItem *item);
	void clearChildItems();
	int childIndexOf(IndigoSequenceItem *item) const;
	QList<IndigoSequenceItem *> childItems() const;
	// The parent to create nested items with (the frame that holds the nested
	// list), so adding them reparents nothing.
	QWidget *nestedParent() const;
	int dropIndexAt(const QPoint &p) const;
	void showDropIndicator(int index);
	void hideDropIndicator();

	// The editor (first IndigoSequence ancestor, or the editor of the scroll
	// area the item lies in) goes idle.
	void notifySequenceChanged();
	IndigoSequence *sequence() const;
	void showDragHighlight();
	void hideDragHighlight();

	// Parameter editors, by parameter index.
	void addParameterEditor(const QString &label, int type, int index);
	QVariant parameterValue(int index) const;
	void setParameterValue(int index, const QVariant &value);
	// As setParameterValue; returns false with *note set when the field does not
	// hold the value exactly as given (kept outside the range, or refused).
	bool loadParameterValue(int index, const QVariant &value, QString *note);
	// Notes are added for values kept outside the new range.
	void setNumericRange(int index, double min, double max, QStringList *notes = nullptr);
	void setNumericIncrement(int index, double increment);
	void setComboOptions(int index, const QStringList &options);
	void propagateNumericRange(const QString &type, int index, double min, double max, QStringList *notes = nullptr);
	void propagateNumericIncrement(const QString &type, int index, double increment);
	void propagateComboOptions(const QString &type, int index, const QStringList &options);
	void appendComboOptions(const QStringList &options);
	QString firstComboText() const;
	// True while the field holds a value outside its range.
	bool isOutOfRange(int index) const;

	// Builds deferred editors first.
	QWidget *parameterEditor(int index) const;
	// Build deferred editors and buttons first.
	QToolButton *executionToggle() const;
	QToolButton *removeButton() const;
	QToolButton *objectButton() const;
	QLabel *titleLabel() const { return m_title; }
	QLabel *iterationLabel() const { return m_iteration; }
	bool nestedDropIndicatorShown() const { return m_drop_indicator && m_drop_indicator->isVisible(); }
	bool dragHighlightShown() const { return m_highlight && m_highlight->isVisible(); }

	// The drag payload: name, omitted flag, parameter map and, for a repeat
	// item, its nested entries.
	QByteArray dragPayload() const;

	// Runs a started drag; the default executes it with the move action. Tests
	// put their own in place to play the drop while the drag is under way.
	typedef std::function<Qt::DropAction(QDrag *drag)> drag_runner;
	static void setDragRunner(const drag_runner &runner);

	// Opens the object picker for the hour and degree fields (the button's click).
	void openObjectPicker();

signals:
	void enable(bool enabled);

public slots:
	void setEnabledState(bool enabled);
	void toggleOmitted();

private slots:
	void addItemFromMenu();
	void removeWidget();

protected:
	void moveEvent(QMoveEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	void showEvent(QShowEvent *event) override;
	void contextMenuEvent(QContextMenuEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;
	void dragEnterEvent(QDragEnterEvent *event) override;
	void dragMoveEvent(QDragMoveEvent *event) override;
	void dragLeaveEvent(QDragLeaveEvent *event) override;
	void dropEvent(QDropEvent *event) override;

private:
	void build(IndigoSequenceItem *prototype = nullptr);
	void setStateIcon(int state);
	QVBoxLayout *nestedList() const { return m_nested; }
	bool set_value(int index, const QVariant &value, QString *note);
	void add_object_button();
	void header_append(QWidget *w);
	void make_buttons();
	void place_buttons();
	void defer_editors(IndigoSequenceItem *prototype);
	void want_editors();

	QString m_action;
	QToolButton *m_toggle = nullptr;
	QLabel *m_title = nullptr;
	QToolButton *m_remove = nullptr;
	QHBoxLayout *m_header = nullptr;
	QVBoxLayout *m_frame_layout = nullptr;
	QFrame *m_frame = nullptr;
	QFrame *m_drop_indicator = nullptr;
	QPoint m_insertion_point;
	QWidget *m_highlight = nullptr;
	QMap<int, QWidget *> m_editors;
	QVBoxLayout *m_nested = nullptr;
	QLabel *m_iteration = nullptr;
	QToolButton *m_object_button = nullptr;
	bool m_enabled = true;
	bool m_omitted = false;
	QString m_icon;
	// Deferred editors.
	bool m_built = true;
	QPointer<IndigoSequenceItem> m_prototype;
	QMap<int, QVariant> m_pending;	// values given, in the form given
	QMap<int, QVariant> m_read;		// what the editors will give back
	QSpacerItem *m_editor_space = nullptr;	// holds the editors' room meanwhile
	QSpacerItem *m_toggle_space = nullptr;	// and the buttons'
	QSpacerItem *m_remove_space = nullptr;
	QSize m_editor_size;	// prototypes: the room their editors take in the header
	QList<QWidget *> m_editor_widgets;	// labels, editors and the object button
};

#endif
