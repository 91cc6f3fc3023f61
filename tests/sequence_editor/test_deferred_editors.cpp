// Loaded items build their parameter editors when they come into view: until
// then they give the same values, text, payloads and notes as built ones.
#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "editor_test.h"

namespace {

// count groups of a repeat holding four items, one of them omitted.
QString long_sequence(int count) {
	// Each group is five items: a repeat counting 1 to 7 in turn, a filter, a batch of 1 to 20
	// frames at 30, 30.25, 30.5 or 30.75 s, an omitted slew, and a break. With 60 groups that
	// makes 300 items.
	QString text = "var sequence = new Sequence(\"Long\");\n";
	for (int i = 0; i < count; i++) {
		text += QString("sequence.repeat(%1, function() {\n").arg(i % 7 + 1);
		text += "\tsequence.select_filter(\"Ha\");\n";
		text += QString("\tsequence.capture_batch(%1, %2);\n").arg(i % 20 + 1).arg(30 + i % 4 * 0.25);
		text += "//*\tsequence.slew(5.588, -5.391);\n";
		text += "\tsequence.break_at(\"2024-05-01 22:30:00\");\n";
		text += "});\n";
	}
	return text + "sequence.start();\n";
}

// Builds the editors of every item.
void build_all(IndigoSequence *e) {
	// itemAt counts nested items too, so every item in the list, nested ones included, gets its
	// editors built.
	for (int i = 0; i < e->itemCount(); i++)
		e->itemAt(i)->buildEditors();
}

}  // namespace

TEST_F(EditorTest, ItemsOutOfViewGiveTheSameTextAndValuesAsBuiltOnes) {
	// Group g starts at index 5g: the repeat, then filter, batch, slew and break at 5g+1 to 5g+4.
	// So 295 is the last repeat, 298 the last slew and 299 the last break.
	IndigoSequence *e = make_editor(long_sequence(60));
	settle();
	ASSERT_EQ(e->itemCount(), 300);
	IndigoSequenceItem *first = e->itemAt(1), *last = e->itemAt(299);
	EXPECT_TRUE(first->editorsBuilt()) << "the first items show";
	EXPECT_FALSE(last->editorsBuilt()) << "the last items do not";

	// The text, total and payload are taken before any building, as the reference for the built
	// state.
	const QString text = e->generateScript();
	const double exposure = e->totalExposure();
	const QByteArray payload = e->itemAt(295)->dragPayload();
	EXPECT_EQ(last->parameterValue(0), QVariant("2024-05-01 22:30:00"));
	EXPECT_EQ(e->itemAt(298)->parameterValue(1), QVariant(-5.391));
	EXPECT_TRUE(e->itemAt(298)->isOmitted());
	// Reading the script, the total, a payload and the values must leave unbuilt items unbuilt.
	EXPECT_FALSE(last->editorsBuilt()) << "reading builds nothing";

	build_all(e);
	EXPECT_EQ(e->generateScript(), text);
	EXPECT_DOUBLE_EQ(e->totalExposure(), exposure);
	EXPECT_EQ(e->itemAt(295)->dragPayload(), payload);
	// Reloading the script and writing it again must give the same bytes.
	ASSERT_TRUE(e->loadScript(text));
	EXPECT_EQ(e->generateScript(), text) << "save then load gives the same bytes";
}

TEST_F(EditorTest, ItemsBuildTheirEditorsWhenScrolledIntoView) {
	IndigoSequence *e = make_editor(long_sequence(60));
	settle();
	IndigoSequenceItem *last = e->itemAt(299);
	ASSERT_FALSE(last->editorsBuilt());
	const int height = last->height();
	// Locking before the scroll checks that editors built afterwards take on the lock already in
	// force.
	e->setEnabledState(false);
	// Scrolling to the maximum brings the last item into view, which is what triggers its build.
	e->scrollArea()->verticalScrollBar()->setValue(e->scrollArea()->verticalScrollBar()->maximum());
	settle();
	ASSERT_TRUE(last->editorsBuilt());
	EXPECT_EQ(last->height(), height) << "the item keeps its height";
	EXPECT_FALSE(last->parameterEditor(0)->isEnabled()) << "the lock reaches editors built later";
	EXPECT_TRUE(last->parameterEditor(0)->isVisible());
	EXPECT_EQ(last->parameterValue(0), QVariant("2024-05-01 22:30:00"));
}

// The toggle and remove buttons come with the editors, where their spaces
// were, in the item's state, and work.
TEST_F(EditorTest, ItemsOutOfViewGetTheirButtonsInPlace) {
	IndigoSequence *e = make_editor(long_sequence(60));
	settle();
	// Item 295 is the last repeat and item 298 its omitted slew, which is still unbuilt here.
	IndigoSequenceItem *repeat = e->itemAt(295), *slew = e->itemAt(298);
	ASSERT_FALSE(slew->editorsBuilt());
	ASSERT_EQ(slew->action(), "slew");
	ASSERT_TRUE(slew->isOmitted());
	const QRect title = slew->titleLabel()->geometry();
	const int height = slew->height();
	// Asking for the toggle builds the slew; title, height and button geometry are then compared
	// with item 3, the first group's slew, which was built when shown.
	QToolButton *toggle = slew->executionToggle();
	ASSERT_NE(toggle, nullptr);
	EXPECT_TRUE(slew->editorsBuilt()) << "asking for a button builds the item";
	settle();
	EXPECT_EQ(slew->titleLabel()->geometry(), title);
	EXPECT_EQ(slew->height(), height);
	EXPECT_TRUE(toggle->isChecked());
	EXPECT_EQ(toggle->toolTip(), "Toggle execution flag.\n* Item will NOT be executed.");
	EXPECT_EQ(toggle->geometry().size(), QSize(20, 20));
	IndigoSequenceItem *shown = e->itemAt(3);
	ASSERT_EQ(shown->action(), "slew");
	EXPECT_EQ(slew->removeButton()->geometry(), shown->removeButton()->geometry()) << "as in an item built at once";
	EXPECT_EQ(toggle->geometry(), shown->executionToggle()->geometry());

	const int items = e->itemCount();
	toggle->click();
	EXPECT_FALSE(slew->isOmitted());
	// Removing the repeat takes its four nested items with it.
	repeat->removeButton()->click();
	EXPECT_EQ(e->itemCount(), items - 5) << "the repeat and its four items";
}

namespace {

// The texts of the labels in an item's header row and its stretch ("<->"),
// in their order.
QStringList header_labels(IndigoSequenceItem *item) {
	// This relies on the title's parent layout having the header row as its first item. Anything
	// else gives an empty list.
	QLayout *frame = item->titleLabel()->parentWidget()->layout();
	QLayout *header = frame && frame->count() > 0 ? frame->itemAt(0)->layout() : nullptr;
	QStringList texts;
	for (int i = 0; header && i < header->count(); i++) {
		QLayoutItem *entry = header->itemAt(i);
		if (QLabel *label = qobject_cast<QLabel *>(entry->widget()))
			texts << label->text();
		else if (entry->spacerItem() && entry->expandingDirections() & Qt::Horizontal)
			texts << "<->";
	}
	return texts;
}

}  // namespace

// A loaded repeat built when it comes into view shows its iteration where a
// new one does: before the count.
TEST_F(EditorTest, ALoadedRepeatShowsItsIterationBeforeTheCount) {
	// The last repeat starts unbuilt, is then built explicitly, and is compared with a newly
	// constructed repeat.
	IndigoSequence *e = make_editor(long_sequence(60));
	settle();
	IndigoSequenceItem *loaded = e->itemAt(295);
	ASSERT_EQ(loaded->action(), "repeat");
	ASSERT_FALSE(loaded->editorsBuilt());
	loaded->buildEditors();
	IndigoSequenceItem made("repeat");
	const std::string order = "Repeat | <-> | Iteration: <b>0</b> | Count:";
	EXPECT_EQ(header_labels(&made).join(" | ").toStdString(), order);
	EXPECT_EQ(header_labels(loaded).join(" | ").toStdString(), order);
}

TEST_F(EditorTest, AValueThatDoesNotFitIsReportedFromAnItemOutOfView) {
	QString text = long_sequence(60);
	// The two added calls land after the 300 group items, so the batch is at index 301.
	text.replace("sequence.start();\n", "sequence.set_gain(\"loud\");\nsequence.capture_batch(70000, 5);\nsequence.start();\n");
	// The editor is made empty first, so the load's box is caught here instead of failing
	// make_editor.
	QStringList boxes = run_with_boxes([&] { make_editor(); EXPECT_TRUE(editor->loadScript(text)); });
	ASSERT_EQ(boxes.size(), 1);
	const QStringList lines = boxes[0].split('\n');
	ASSERT_EQ(lines.size(), 4) << boxes[0].toStdString();
	// Both problems are reported in the single box, one line each, in script order.
	EXPECT_EQ(lines[2], "Set Camera Gain, Value: \"loud\" is not a whole number; the field keeps 0");
	EXPECT_EQ(lines[3], "Capture Batch, Count: 70000 lies outside the range [0, 65535]; it is kept as written");
	IndigoSequenceItem *batch = editor->itemAt(301);
	// The out-of-range count is flagged, held as read, and written back unchanged in the script.
	EXPECT_TRUE(batch->isOutOfRange(0));
	EXPECT_EQ(batch->parameterValue(0), QVariant(70000));
	EXPECT_TRUE(editor->generateScript().contains("sequence.capture_batch(70000, 5);"));
}
