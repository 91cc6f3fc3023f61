// The editor and its items: the two numberings, total exposure, omission both
// ways, the lock, run-state icons, the action menus and the sexagesimal field.
#include <functional>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "editor_test.h"
#include "qlineedit_sg.h"

namespace {

// A, R (X, Y), B as in the numbering example.
const char *const NESTED =
	"var sequence = new Sequence(\"N\");\n"
	"sequence.wait(1);\n"
	"sequence.repeat(3, function() {\n"
	"\tsequence.capture_batch(10, 60);\n"
	"\tsequence.wait(2);\n"
	"});\n"
	"sequence.capture_batch(5, 2.5);\n"
	"sequence.start();\n";

}  // namespace

// An empty editor reports no items: itemAt(0) is null and activeToItemIndex(0) is -1. A right
// click in the scroll area still opens the action menu, and choosing capture_batch adds the first
// item.
TEST_F(EditorTest, EmptyEditorCountsNothingAndShowsThePlaceholder) {
	IndigoSequence *e = make_editor();
	// Repainting first makes the placeholder's visibility reflect the current item count.
	e->repaint();
	EXPECT_TRUE(e->placeholder()->isVisible());
	EXPECT_EQ(e->itemCount(), 0);
	EXPECT_EQ(e->activeItemCount(), 0);
	EXPECT_EQ(e->totalExposure(), 0);
	EXPECT_EQ(e->itemAt(0), nullptr);
	EXPECT_EQ(e->activeToItemIndex(0), -1);
	const QPoint inside = e->scrollArea()->geometry().center();
	ASSERT_TRUE(run_with_menu([&] {
		QContextMenuEvent ev(QContextMenuEvent::Mouse, inside, e->mapToGlobal(inside));
		QApplication::sendEvent(e, &ev);
	}, "capture_batch"));
	EXPECT_EQ(layout_of(e), QStringList({ "capture_batch" }));
	e->repaint();
	EXPECT_FALSE(e->placeholder()->isVisible());
}

// NESTED flattens to wait 0, repeat 1, batch 2, wait 3 and batch 4. activeToItemIndex maps a
// position among the items that are not omitted to that flat index.
TEST_F(EditorTest, ItemAndActiveIndexesSkipOmittedItemsByTheirOwnFlag) {
	IndigoSequence *e = make_editor(NESTED);
	e->repaint();
	EXPECT_FALSE(e->placeholder()->isVisible());
	ASSERT_EQ(e->itemCount(), 5);
	EXPECT_EQ(layout_of(e), QStringList({ "wait", "repeat", ">capture_batch", ">wait", "capture_batch" }));
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(e->activeToItemIndex(i), i) << i;
	EXPECT_EQ(e->itemAt(5), nullptr);
	EXPECT_EQ(e->itemAt(-1), nullptr);

	// With X at 2 omitted, steps 0 and 1 map to 0 and 1, step 2 skips to 3, and step 3 maps to 4.
	// Step 4, past the end, and a negative step both give -1.
	e->itemAt(2)->setOmitted(true, true);	// X
	EXPECT_EQ(e->activeItemCount(), 4);
	struct { int step, index; } cases[] = { { 0, 0 }, { 1, 1 }, { 2, 3 }, { 3, 4 }, { 4, -1 }, { -1, -1 } };
	for (auto &c : cases)
		EXPECT_EQ(e->activeToItemIndex(c.step), c.index) << c.step;

	// The repeat omitted, a nested item switched back on counts by its own flag.
	e->itemAt(1)->setOmitted(true, true);
	// The repeat's omission reached both nested items, and switching item 3 back on also switches
	// on the repeat. Items 0, 1 and 3 are then active, so step 2 maps to 3.
	e->itemAt(3)->setOmitted(false, false);
	EXPECT_TRUE(e->itemAt(2)->isOmitted());
	EXPECT_FALSE(e->itemAt(1)->isOmitted()) << "switching on a nested item switches on its repeat";
	EXPECT_EQ(e->activeToItemIndex(2), 3);
}

TEST_F(EditorTest, TotalExposureCountsRepeatsAndSkipsOmittedItems) {
	IndigoSequence *e = make_editor(NESTED);
	// The repeat runs 3 times × 10 frames × 60 s = 1800 s, and the last batch adds 5 × 2.5 = 12.5
	// s. The wait adds nothing.
	EXPECT_DOUBLE_EQ(e->totalExposure(), 3 * 10 * 60 + 12.5);
	e->itemAt(1)->setOmitted(true, true);
	EXPECT_DOUBLE_EQ(e->totalExposure(), 12.5);
	// Switching the repeat on with false as the second argument leaves its nested batch omitted,
	// so only the last batch's 12.5 s counts.
	e->itemAt(1)->setOmitted(false, false);
	EXPECT_DOUBLE_EQ(e->totalExposure(), 12.5) << "the nested batch stays omitted";
}

TEST_F(EditorTest, OmittingPropagatesDownAndSwitchingOnPropagatesUp) {
	IndigoSequence *e = make_editor(NESTED);
	IndigoSequenceItem *repeat = e->itemAt(1), *x = e->itemAt(2), *y = e->itemAt(3);
	// Clicking the repeat's toggle omits it and both nested items. The repeat then shows the "-cb"
	// icon and each nested item the plain led-noexec icon.
	repeat->executionToggle()->click();
	EXPECT_TRUE(repeat->isOmitted() && x->isOmitted() && y->isOmitted());
	EXPECT_EQ(repeat->stateIcon(), ":/resource/led-noexec-cb.png");
	EXPECT_EQ(x->stateIcon(), ":/resource/led-noexec.png");
	EXPECT_EQ(x->executionToggle()->toolTip(), "Toggle execution flag.\n* Item will NOT be executed.");

	y->executionToggle()->click();
	EXPECT_FALSE(y->isOmitted());
	EXPECT_FALSE(repeat->isOmitted());
	EXPECT_TRUE(x->isOmitted()) << "the other nested items stay omitted";
	EXPECT_EQ(repeat->stateIcon(), ":/resource/loop-grey.png");

	// An item added through an omitted repeat's menu is omitted too.
	repeat->executionToggle()->click();
	// With the repeat omitted again, park is chosen from the repeat's own menu at a point near its
	// top. The new item is inserted as the first child and is omitted like its repeat.
	ASSERT_TRUE(run_with_menu([&] {
		QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(40, 5), repeat->mapToGlobal(QPoint(40, 5)));
		QApplication::sendEvent(repeat, &ev);
	}, "park"));
	ASSERT_EQ(repeat->childItems().size(), 3);
	EXPECT_EQ(repeat->childItems()[0]->action(), "park");
	EXPECT_TRUE(repeat->childItems()[0]->isOmitted());
}

TEST_F(EditorTest, RunStateIconsFollowTheActionAndTheOmittedFlag) {
	// Each row lists the icon names for idle, busy, alert and ok. recovery_point stays grey until
	// ok, abort_on_failure always shows the same icon, and an unknown action uses the led set.
	struct { const char *action; const char *idle, *busy, *alert, *ok; } cases[] = {
		{ "repeat", "loop-grey", "loop-orange", "loop-red", "loop-green" },
		{ "recovery_point", "recovery-point-grey", "recovery-point-grey", "recovery-point-grey", "recovery-point-green" },
		{ "resume_point", "resume-grey", "resume-orange", "resume-red", "resume-green" },
		{ "break_at_ha", "condition-grey", "condition-orange", "condition-red", "condition-green" },
		{ "abort_on_failure", "recovery_policy", "recovery_policy", "recovery_policy", "recovery_policy" },
		{ "capture_batch", "led-grey", "led-orange", "led-red", "led-green" },
		{ "no_such_call", "led-grey", "led-orange", "led-red", "led-green" },
	};
	for (auto &c : cases) {
		IndigoSequenceItem item(c.action);
		auto icon = [](const char *name) { return QString(":/resource/%1.png").arg(name); };
		EXPECT_EQ(item.stateIcon(), icon(c.idle)) << c.action;
		EXPECT_TRUE(QFile::exists(item.stateIcon())) << item.stateIcon().toStdString();
		item.setBusy();
		EXPECT_EQ(item.stateIcon(), icon(c.busy)) << c.action;
		item.setAlert();
		EXPECT_EQ(item.stateIcon(), icon(c.alert)) << c.action;
		item.setOk();
		EXPECT_EQ(item.stateIcon(), icon(c.ok)) << c.action;
		// Once an item is omitted, its noexec icon shows even after setOk.
		item.setOmitted(true, false);
		item.setOk();
		EXPECT_EQ(item.stateIcon(), icon(QString(c.action) == "repeat" ? "led-noexec-cb" : "led-noexec")) << c.action;
		EXPECT_TRUE(QFile::exists(item.stateIcon())) << item.stateIcon().toStdString();
	}
	IndigoSequenceItem unknown("no_such_call");
	EXPECT_EQ(unknown.titleLabel()->text(), "no_such_call(): unknown call");
	IndigoSequenceItem batch("capture_batch"), repeat("repeat");
	// setIteration on an item that is not a repeat has no label to update and is expected to do
	// nothing.
	batch.setIteration(4);
	EXPECT_EQ(batch.iterationLabel(), nullptr);
	EXPECT_EQ(repeat.iterationLabel()->text(), "Iteration: <b>0</b>");
	repeat.setIteration(7);
	EXPECT_EQ(repeat.iterationLabel()->text(), "Iteration: <b>7</b>");
}

TEST_F(EditorTest, EditsMakeTheWholeSequenceIdle) {
	IndigoSequence *e = make_editor(NESTED);
	for (int i = 0; i < e->itemCount(); i++)
		e->itemAt(i)->setOk();
	// Toggling item 4 returns every item, including nested item 2, to the grey idle icon, although
	// all had been set ok.
	e->itemAt(4)->executionToggle()->click();
	EXPECT_EQ(e->itemAt(2)->stateIcon(), ":/resource/led-grey.png");
	EXPECT_EQ(e->itemAt(0)->stateIcon(), ":/resource/led-grey.png");
}

TEST_F(EditorTest, LockBlocksMenusTogglesRemovalAndFieldsButNotSaving) {
	IndigoSequence *e = make_editor(NESTED);
	// The lock comes through the enable signal. Saving stays possible while loading, downloading
	// and renaming are disabled.
	emit e->enable(false);
	EXPECT_FALSE(e->enabledState());
	EXPECT_TRUE(e->saveButton()->isEnabled());
	EXPECT_FALSE(e->loadButton()->isEnabled());
	EXPECT_FALSE(e->downloadButton()->isEnabled());
	EXPECT_FALSE(e->nameField()->isEnabled());
	IndigoSequenceItem *nested = e->itemAt(2);
	EXPECT_FALSE(nested->parameterEditor(0)->isEnabled()) << "the lock reaches nested items";
	EXPECT_FALSE(e->itemAt(0)->parameterEditor(0)->isEnabled());

	// The toggle snaps back, removal does nothing.
	nested->executionToggle()->click();
	// Under the lock the toggle click is undone: the flag and the checked state both stay off.
	EXPECT_FALSE(nested->isOmitted());
	EXPECT_FALSE(nested->executionToggle()->isChecked());
	e->itemAt(0)->removeButton()->click();
	// settle runs first, so a removal carried out by deferred deletion would already show in the
	// count.
	settle();
	EXPECT_EQ(e->itemCount(), 5);

	// No menu opens, neither the editor's nor a repeat item's.
	const QPoint inside = e->scrollArea()->geometry().center();
	// Both right clicks run in one body, so a false result means neither the editor's menu nor the
	// repeat's opened.
	EXPECT_FALSE(run_with_menu([&] {
		QContextMenuEvent ev(QContextMenuEvent::Mouse, inside, e->mapToGlobal(inside));
		QApplication::sendEvent(e, &ev);
		IndigoSequenceItem *repeat = e->itemAt(1);
		QContextMenuEvent rev(QContextMenuEvent::Mouse, QPoint(40, 5), repeat->mapToGlobal(QPoint(40, 5)));
		QApplication::sendEvent(repeat, &rev);
	}, "park"));
	EXPECT_EQ(e->itemCount(), 5);

	// Unlocked, everything works again; a removed item leaves the counts at once.
	emit e->enable(true);
	EXPECT_TRUE(nested->parameterEditor(0)->isEnabled());
	nested->executionToggle()->click();
	EXPECT_TRUE(nested->isOmitted());
	nested->removeButton()->click();
	// The removed item leaves the count at once, before settle; the layout is checked after it.
	EXPECT_EQ(e->itemCount(), 4);
	settle();
	EXPECT_EQ(layout_of(e), QStringList({ "wait", "repeat", ">wait", "capture_batch" }));
}

TEST_F(EditorTest, ContextMenuInsertsAtThePointerAndNeverNestsARepeat) {
	IndigoSequence *e = make_editor(NESTED);
	// Over the upper half of the first item: inserted before it.
	const QPoint top = upper_point(e, e->itemAt(0));
	// Over the upper half of item 0, park goes in before it, and the drop indicator shown while
	// the menu was open is hidden again.
	ASSERT_TRUE(run_with_menu([&] {
		QContextMenuEvent ev(QContextMenuEvent::Mouse, top, e->mapToGlobal(top));
		QApplication::sendEvent(e, &ev);
	}, "park"));
	EXPECT_EQ(layout_of(e).first(), "park");
	EXPECT_FALSE(e->dropIndicator()->isVisible());

	// Below the tool row nothing opens.
	const QPoint tools = e->nameField()->geometry().center();
	EXPECT_FALSE(run_with_menu([&] {
		QContextMenuEvent ev(QContextMenuEvent::Mouse, tools, e->mapToGlobal(tools));
		QApplication::sendEvent(e, &ev);
	}, "park"));

	// A right click on a nested item opens its repeat's menu, without "repeat".
	settle();
	// Inserting park pushed the repeat from index 1 to 2.
	IndigoSequenceItem *repeat = e->itemAt(2);
	ASSERT_TRUE(repeat->isRepeat());
	IndigoSequenceItem *y = repeat->childItems()[1];
	QLabel *y_title = y->titleLabel();
	bool can = true;
	EXPECT_TRUE(run_with_menu([&] {
		QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(2, 2), y_title->mapToGlobal(QPoint(2, 2)));
		QApplication::sendEvent(y_title, &ev);
	}, "repeat", &can));
	// The nested item's menu is the repeat's, and its "repeat" entry is there but disabled, so it
	// is found but not triggered.
	EXPECT_FALSE(can);
	// The point lies 2 pixels above y's bottom edge, in the repeat's coordinates, so dome_open is
	// inserted after y as the last child.
	const QPoint below_y = y->mapTo(repeat, QPoint(10, y->height() - 2));
	ASSERT_TRUE(run_with_menu([&] {
		QContextMenuEvent ev(QContextMenuEvent::Mouse, below_y, repeat->mapToGlobal(below_y));
		QApplication::sendEvent(repeat, &ev);
	}, "dome_open"));
	EXPECT_EQ(layout_of(e), QStringList({ "park", "wait", "repeat", ">capture_batch", ">wait", ">dome_open", "capture_batch" }));
}

// A load while an item's menu is open (a running sequence downloaded on
// reconnection) deletes the item and its menu: neither is touched when the
// menu's loop ends, and the editor shows what was loaded.
TEST_F(EditorTest, LoadWhileAnItemsMenuIsOpenEndsTheMenuSafely) {
	const char *const loaded = "var sequence = new Sequence(\"L\");\nsequence.park();\nsequence.start();\n";
	const char *const slew = "var sequence = new Sequence(\"S\");\nsequence.slew(0, 0);\nsequence.start();\n";
	struct {
		const char *script;
		std::function<void(IndigoSequence *)> open;
	} cases[] = {
		{ NESTED, [](IndigoSequence *e) {   // the repeat's action menu
			 IndigoSequenceItem *repeat = e->itemAt(1);
			 QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(40, 5), repeat->mapToGlobal(QPoint(40, 5)));
			 QApplication::sendEvent(repeat, &ev);
		 } },
		{ slew, [](IndigoSequence *e) { e->itemAt(0)->objectButton()->click(); } },   // the object picker
	};
	for (auto &c : cases) {
		IndigoSequence *e = make_editor(c.script);
		settle();
		bool loaded_in_menu = false;
		QTimer poll;
		// Once a popup is up, the script is loaded from inside the popup's event loop, so the item
		// owning the menu is deleted while that menu is still running.
		QObject::connect(&poll, &QTimer::timeout, [&] {
			if (!QApplication::activePopupWidget())
				return;
			poll.stop();
			e->loadScript(loaded);
			loaded_in_menu = true;
		});
		poll.start(10);
		c.open(e);
		// Stopping the poll here covers the case where no popup ever opened, so the timer cannot
		// fire during later cases.
		poll.stop();
		EXPECT_TRUE(loaded_in_menu) << c.script;
		EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
		EXPECT_EQ(layout_of(e), QStringList({ "park" })) << c.script;
		settle();
	}
}

TEST_F(EditorTest, ScrollToARepeatShowsItsFirstNestedItem) {
	QString text = "var sequence = new Sequence();\n";
	for (int i = 0; i < 40; i++)
		text += "sequence.wait(1);\n";
	// Items 0 to 39 are waits, 40 is a repeat with park at 41, 42 is an empty repeat, and 43 is
	// home.
	text += "sequence.repeat(2, function() {\n\tsequence.park();\n});\nsequence.repeat(2, function() {\n});\nsequence.home();\nsequence.start();\n";
	IndigoSequence *e = make_editor(text);
	QScrollArea *area = e->scrollArea();
	auto visible = [&](IndigoSequenceItem *item) {
		const QRect r(item->mapTo(area->viewport(), QPoint(0, 0)), item->size());
		return area->viewport()->rect().contains(r);
	};
	IndigoSequenceItem *park = e->itemAt(41);
	ASSERT_EQ(park->action(), "park");
	EXPECT_FALSE(visible(park));
	// Scrolling to the repeat at 40 must bring its nested park at 41 into view.
	e->scrollToItem(40);
	settle();
	EXPECT_TRUE(visible(park));
	e->scrollToItem(0);
	settle();
	e->scrollToItem(42);	// the empty repeat: the next top-level item
	settle();
	// Index 43 is home, the item right after the empty repeat.
	EXPECT_TRUE(visible(e->itemAt(43)));
	e->scrollToItem(99);	// nothing there: no change, no crash
}

TEST_F(EditorTest, SexagesimalFieldShowsAndReadsItsModes) {
	// The field built with 0 shows hours without a sign, and the one built with 1 shows degrees
	// with a leading + or -. Rounding carries and hours are not wrapped at 24, as in
	// formatSexagesimal.
	QLineEditSG hours(0), degrees(1);
	struct { QLineEditSG *field; double value; const char *text; } shown[] = {
		{ &hours, 12.5, "12:30:00.00" }, { &degrees, 12.5, "+12:30:00.00" }, { &degrees, -5.25, "-05:15:00.00" },
		{ &hours, 0.9999999, "01:00:00.00" }, { &degrees, -0.0, "-00:00:00.00" }, { &hours, 23.99999999, "24:00:00.00" },
	};
	for (auto &c : shown) {
		c.field->setValue(c.value);
		EXPECT_EQ(c.field->text(), c.text) << c.value;
	}
	struct { const char *text; double value; } read[] = {
		{ "12:30:45.5", 12.512638889 }, { "12:30.75", 12.5125 }, { " +7:05 ", 7.083333333 }, { "-00:30:00", -0.5 },
		{ "400:00:00", 400 }, { "10:75.5", 0 }, { "12h30m", 0 }, { "", 0 },
	};
	// Text that fails to parse, including an empty string, reads as 0.
	for (auto &c : read) {
		hours.setText(c.text);
		EXPECT_NEAR(hours.value(), c.value, 1e-9) << c.text;
	}
}
