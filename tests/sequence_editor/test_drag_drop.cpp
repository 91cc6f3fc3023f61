// Drag and drop: items move with their values and flags, within the list, into,
// within and out of a repeat, a repeat never into a repeat; a locked editor
// takes no drop; a load during a drag leaves nothing dangling.
#include <QApplication>
#include <QDataStream>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>

#include "editor_test.h"

namespace {

const char *const THREE =
	"var sequence = new Sequence();\nsequence.wait(1);\nsequence.wait(2);\nsequence.wait(3);\nsequence.start();\n";

// Batch, repeat (wait 1, wait 2, wait 3), park, repeat (home).
const char *const NESTED =
	"var sequence = new Sequence();\n"
	"sequence.capture_batch(7, 30);\n"
	"sequence.repeat(4, function() {\n\tsequence.wait(1);\n//*\tsequence.wait(2);\n\tsequence.wait(3);\n});\n"
	"sequence.park();\n"
	"sequence.repeat(2, function() {\n\tsequence.home();\n});\n"
	"sequence.start();\n";

QStringList waits(IndigoSequence *e) {
	QStringList values;
	for (int i = 0; i < e->itemCount(); i++)
		if (e->itemAt(i)->action() == "wait")
			values << e->itemAt(i)->parameterValue(0).toString();
	return values;
}

// Drags item and drops it at the point of target that point_of gives.
bool move_to(IndigoSequence *e, IndigoSequenceItem *item, IndigoSequenceItem *target, QPoint (*point_of)(IndigoSequence *, QWidget *)) {
	bool accepted = false;
	drag_item(item, [&](const QMimeData *data) {
		accepted = play_drop(e, data, { point_of(e, target) });
		return accepted;
	});
	return accepted;
}

}  // namespace

TEST_F(EditorTest, DraggingWithinTheListMovesTheItem) {
	IndigoSequence *e = make_editor(THREE);
	EXPECT_TRUE(move_to(e, e->itemAt(0), e->itemAt(2), lower_point));
	EXPECT_EQ(waits(e), QStringList({ "2", "3", "1" }));
	EXPECT_FALSE(e->itemAt(2)->dragHighlightShown());
	EXPECT_EQ(e->draggedItem(), nullptr);
	// Dropped back onto its own place, the order stays.
	EXPECT_TRUE(move_to(e, e->itemAt(1), e->itemAt(1), upper_point));
	EXPECT_EQ(waits(e), QStringList({ "2", "3", "1" }));
	EXPECT_TRUE(move_to(e, e->itemAt(1), e->itemAt(1), lower_point));
	EXPECT_EQ(waits(e), QStringList({ "2", "3", "1" }));
}

TEST_F(EditorTest, DraggingIntoWithinAndOutOfARepeat) {
	IndigoSequence *e = make_editor(NESTED);
	IndigoSequenceItem *repeat = e->itemAt(1);
	// Nested wait 1 one place down within its repeat.
	EXPECT_TRUE(move_to(e, e->itemAt(2), e->itemAt(3), lower_point));
	EXPECT_EQ(layout_of(e), QStringList({ "capture_batch", "repeat", ">wait", ">wait", ">wait", "park", "repeat", ">home" }));
	EXPECT_EQ(waits(e), QStringList({ "2", "1", "3" }));

	// The top-level batch into the omitted repeat, before its first item: omitted too.
	repeat->setOmitted(true, true);
	IndigoSequenceItem *batch = e->itemAt(0);
	EXPECT_TRUE(move_to(e, batch, e->itemAt(2), upper_point));
	EXPECT_EQ(layout_of(e), QStringList({ "repeat", ">capture_batch", ">wait", ">wait", ">wait", "park", "repeat", ">home" }));
	EXPECT_TRUE(batch->isOmitted());
	EXPECT_EQ(batch->parameterValue(0), QVariant(7));

	// A nested item onto the list below park: out of the repeat, its flag kept.
	IndigoSequenceItem *wait2 = e->itemAt(2);
	EXPECT_TRUE(move_to(e, wait2, e->itemAt(5), lower_point));
	EXPECT_EQ(layout_of(e), QStringList({ "repeat", ">capture_batch", ">wait", ">wait", "park", "wait", "repeat", ">home" }));
	EXPECT_TRUE(wait2->isOmitted());
	EXPECT_EQ(e->indexOfItem(wait2), 2);
	// Into a repeat that is not omitted, an item keeps its own flag.
	EXPECT_TRUE(move_to(e, wait2, e->itemAt(7), lower_point));
	EXPECT_TRUE(wait2->isOmitted());
	EXPECT_EQ(e->itemAt(7), wait2);
}

TEST_F(EditorTest, ARepeatNeverNestsAndMovesWithItsItemsAndValues) {
	IndigoSequence *e = make_editor(NESTED);
	const QString before = e->generateScript();
	IndigoSequenceItem *first = e->itemAt(1), *second = e->itemAt(6);
	// Over the other repeat's nested list: it lands in the list after that repeat.
	EXPECT_TRUE(move_to(e, first, e->itemAt(7), lower_point));
	EXPECT_EQ(layout_of(e), QStringList({ "capture_batch", "park", "repeat", ">home", "repeat", ">wait", ">wait", ">wait" }));
	EXPECT_EQ(e->itemAt(4), first);
	EXPECT_EQ(second->childItems().size(), 1);
	EXPECT_EQ(first->parameterValue(0), QVariant(4));
	EXPECT_EQ(waits(e), QStringList({ "1", "2", "3" }));
	EXPECT_TRUE(e->itemAt(6)->isOmitted());
	// And back to the top: the text is the same as before.
	EXPECT_TRUE(move_to(e, first, e->itemAt(0), lower_point));
	EXPECT_EQ(e->generateScript(), before);
}

TEST_F(EditorTest, PayloadCarriesNameFlagValuesAndNestedEntries) {
	IndigoSequence *e = make_editor(NESTED);
	QByteArray bytes = e->itemAt(1)->dragPayload();
	QDataStream in(&bytes, QIODevice::ReadOnly);
	QString name;
	bool omitted = true;
	QMap<QString, QVariant> values;
	qint32 count = 0;
	in >> name >> omitted >> values >> count;
	EXPECT_EQ(name, "repeat");
	EXPECT_FALSE(omitted);
	EXPECT_EQ(values, (QMap<QString, QVariant>{ { "0", 4 } }));
	ASSERT_EQ(count, 3);
	QStringList nested;
	for (int i = 0; i < count; i++) {
		in >> name >> omitted >> values;
		nested << QString("%1 %2 %3").arg(name).arg(omitted).arg(values.value("0").toString());
	}
	EXPECT_EQ(nested, QStringList({ "wait 0 1", "wait 1 2", "wait 0 3" }));
	EXPECT_EQ(in.status(), QDataStream::Ok);
}

TEST_F(EditorTest, RightButtonOrTogglePressStartsNoDrag) {
	IndigoSequence *e = make_editor(THREE);
	int drags = 0;
	IndigoSequenceItem::setDragRunner([&](QDrag *) { drags++; return Qt::IgnoreAction; });
	IndigoSequenceItem *item = e->itemAt(1);
	const QPoint title = item->titleLabel()->mapTo(item, QPoint(3, 3));
	const QPoint toggle = item->executionToggle()->mapTo(item, QPoint(5, 5));
	QMouseEvent right(QEvent::MouseButtonPress, title, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
	QApplication::sendEvent(item, &right);
	QMouseEvent on_toggle(QEvent::MouseButtonPress, toggle, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(item, &on_toggle);
	EXPECT_EQ(drags, 0);
	QMouseEvent left(QEvent::MouseButtonPress, title, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(item, &left);
	EXPECT_EQ(drags, 1);
	EXPECT_EQ(e->draggedItem(), nullptr) << "forgotten when the drag ends";
	EXPECT_FALSE(item->dragHighlightShown());
}

TEST_F(EditorTest, LockedEditorTakesNoDrop) {
	IndigoSequence *e = make_editor(NESTED);
	const QString before = e->generateScript();
	IndigoSequenceItem *batch = e->itemAt(0);
	bool accepted = true;
	drag_item(batch, [&](const QMimeData *data) {
		emit e->enable(false);	// the sequence starts while the item is dragged
		accepted = play_drop(e, data, { lower_point(e, e->itemAt(5)) }) || play_drop(e, data, { upper_point(e, e->itemAt(2)) });
		return accepted;
	});
	EXPECT_FALSE(accepted);
	EXPECT_EQ(e->generateScript(), before);
	EXPECT_FALSE(batch->dragHighlightShown());
}

TEST_F(EditorTest, LoadingDuringADragLeavesNoDanglingItem) {
	IndigoSequence *e = make_editor(NESTED);
	const QString other = "var sequence = new Sequence(\"Other\");\nsequence.repeat(2, function() {\n\tsequence.home();\n});\nsequence.park();\nsequence.start();\n";
	QPointer<IndigoSequenceItem> dragged = e->itemAt(3);	// nested wait 2
	QPointer<IndigoSequenceItem> its_repeat = e->itemAt(1);
	drag_item(dragged, [&](const QMimeData *data) {
		EXPECT_TRUE(e->loadScript(other));
		settle();
		EXPECT_TRUE(dragged) << "the drag's source lives until the drag ends";
		// Dropped onto the new repeat and then onto the list: neither takes the old item.
		play_drop(e, data, { lower_point(e, e->itemAt(1)) });
		play_drop(e, data, { lower_point(e, e->itemAt(2)) });
		return true;
	});
	settle();
	EXPECT_FALSE(dragged);
	EXPECT_FALSE(its_repeat);
	EXPECT_EQ(layout_of(e), QStringList({ "repeat", ">home", "park" }));
	EXPECT_EQ(e->nameField()->text(), "Other");
}
