// The add-object dialog, the object selection widget and the telescope tab's
// object page: adding and refusing objects, the file written, a failed save,
// the page's search as typed filling the target fields, the user's object
// beside a catalogue row, and removing with the question box.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include "add_custom_object.h"
#include "indigo_base.h"
#include "objects_file.h"
#include "select_object_widget.h"
#include "window_test.h"

namespace {

const char *const error_style = "*:enabled { background-color: #342424;} *:!enabled { background-color: #322424;}";

std::string objects_path() {
	return std::string(config_folder) + "/" OBJECTS_FILE_NAME;
}

void type_object(QAddCustomObject *dialog, const char *name, const char *ra, const char *dec, double mag, const char *description) {
	dialog->name_field()->setText(name);
	dialog->ra_field()->setText(ra);
	dialog->dec_field()->setText(dec);
	dialog->magnitude_field()->setValue(mag);
	dialog->description_field()->setText(description);
}

bool log_has(ImagerWindow *window, const char *text) {
	return window->message_log()->toPlainText().contains(QString::fromUtf8(text));
}

// Answers the next question box with button when it shows; returns at once.
void answer_next_box(QMessageBox::StandardButton button, QString *text) {
	QTimer *poll = new QTimer;
	QObject::connect(poll, &QTimer::timeout, [poll, button, text]() {
		QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
		if (!box)
			return;
		*text = box->windowTitle() + "|" + box->text();
		poll->stop();
		poll->deleteLater();
		box->button(button)->click();
	});
	poll->start(20);
}

// The search of a selection widget as the user types it.
void search(SelectObjectWidget *widget, const char *text) {
	widget->search_field()->clear();
	QTest::keyClicks(widget->search_field(), text);
}

// The search of the telescope tab's object page as the user types it.
void search_page(ImagerWindow *window, const char *text) {
	window->object_search_line()->clear();
	QTest::keyClicks(window->object_search_line(), text);
}

}  // namespace

TEST_F(ImagerWindowTest, AddObjectDialogChecksBeforeSending) {
	QAddCustomObject dialog;
	QSignalSpy sent(&dialog, &QAddCustomObject::requestAddCustomObject);
	dialog.add_button()->click();
	EXPECT_EQ(sent.count(), 0);
	EXPECT_EQ(dialog.name_field()->placeholderText(), "Object name is empty");
	EXPECT_EQ(dialog.ra_field()->placeholderText(), "RA is empty");
	EXPECT_EQ(dialog.dec_field()->placeholderText(), "Dec is empty");
	EXPECT_EQ(dialog.name_field()->styleSheet(), error_style);

	type_object(&dialog, "M42", "5h35m", "+91", 4, "");
	dialog.add_button()->click();
	EXPECT_EQ(sent.count(), 0);
	EXPECT_EQ(dialog.ra_field()->styleSheet(), error_style);
	EXPECT_EQ(dialog.dec_field()->styleSheet(), error_style);
	EXPECT_NE(dialog.name_field()->styleSheet(), error_style);

	type_object(&dialog, " M42 ", "5:35:17", "-5:23:28", 4, " Orion ");
	dialog.add_button()->click();
	ASSERT_EQ(sent.count(), 1);
	CustomObject object = sent[0][0].value<CustomObject>();
	EXPECT_EQ(object.m_name, "M42");
	EXPECT_EQ(object.m_description, "Orion");
	EXPECT_NEAR(object.m_ra, 5.588055, 1e-6);
	EXPECT_NEAR(object.m_dec, -5.391111, 1e-6);
	EXPECT_EQ(object.m_mag, 4);

	// A populate with -100 and null texts leaves those fields alone.
	emit dialog.populate(QString(), "1:02:03.0", "-4:05:06.0", -100, QString());
	EXPECT_EQ(dialog.name_field()->text(), " M42 ");
	EXPECT_EQ(dialog.ra_field()->text(), "1:02:03.0");
	EXPECT_EQ(dialog.dec_field()->text(), "-4:05:06.0");
	EXPECT_EQ(dialog.magnitude_field()->value(), 4);
	dialog.close_button()->click();
	EXPECT_EQ(dialog.name_field()->text(), "");
	EXPECT_EQ(dialog.magnitude_field()->value(), 0);
}

TEST_F(ImagerWindowTest, WindowAddsSavesAndRefusesObjects) {
	ImagerWindow *window = make_window();
	QAddCustomObject *dialog = window->add_object_dialog();
	type_object(dialog, "My \"comet\"", "10:30:00", "-5:15:00", 6, "far, \\ away");
	dialog->add_button()->click();
	EXPECT_TRUE(log_has(window, "Object 'My \"comet\"' added to custom database"));
	EXPECT_EQ(dialog->name_field()->text(), "");     // cleared for the next one
	EXPECT_EQ(zel_test::read_text_file(objects_path()), "\"My \\\"comet\\\"\", 10.500000, -5.250000, 6.000000, \"far, \\\\ away\"\n");

	type_object(dialog, "My \"comet\"", "1", "2", 3, "");
	dialog->add_button()->click();
	EXPECT_TRUE(log_has(window, "Object 'My \"comet\"' already exists in custom database"));
	EXPECT_EQ(dialog->name_field()->text(), "My \"comet\"");
	EXPECT_EQ(dialog->name_field()->styleSheet(), error_style);
	EXPECT_EQ(window->custom_objects()->list().size(), 1);

	// The mount position (none yet) fills RA and Dec only.
	dialog->load_position_button()->click();
	EXPECT_EQ(dialog->ra_field()->text(), "0:00:00.0");
	EXPECT_EQ(dialog->dec_field()->text(), "0:00:00.0");
	EXPECT_EQ(dialog->name_field()->text(), "My \"comet\"");

	// A new window reads what the first one wrote.
	window = make_window();
	ASSERT_EQ(window->custom_objects()->list().size(), 1);
	EXPECT_EQ(window->custom_objects()->list()[0]->m_description, "far, \\ away");
}

TEST_F(ImagerWindowTest, FailedSaveAddsNothing) {
	ImagerWindow *window = make_window();
	// The file's place is taken by a folder: it cannot be replaced.
	ASSERT_EQ(mkdir(objects_path().c_str(), 0755), 0);
	QAddCustomObject *dialog = window->add_object_dialog();
	type_object(dialog, "M42", "5:35:17", "-5:23:28", 4, "");
	dialog->add_button()->click();
	EXPECT_TRUE(log_has(window, "Object 'M42' not added: the objects file cannot be written"));
	EXPECT_FALSE(log_has(window, "added to custom database"));
	EXPECT_TRUE(window->custom_objects()->list().isEmpty());
	EXPECT_EQ(dialog->name_field()->text(), "M42");   // kept to try again
}

// The telescope tab's object page searches the text as typed, keys its
// entries by name and fills the target fields from the entry's name; the
// user's entry keeps the user's position beside a catalogue row of that name.
TEST_F(ImagerWindowTest, ObjectPageSearchesAsTypedAndFillsTheTarget) {
	zel_test::write_text(objects_path(), "\"NGC1976\", 1.000000, -2.000000, 3.000000, \"mine\"\n");
	ImagerWindow *window = make_window();
	window->show();
	window->activateWindow();
	QListWidget *list = window->object_list();
	ASSERT_NE(list, nullptr);
	window->tools_tabbar()->setCurrentIndex(4);
	window->findChild<QTabWidget *>("telescope_pages")->setCurrentIndex(1);
	ASSERT_TRUE(run_events_until([&] { return list->isVisible(); }));

	search_page(window, " M42");
	EXPECT_EQ(list->count(), 0) << "a leading blank is searched as typed";
	indigo_set_log_level(INDIGO_LOG_DEBUG);
	const std::string debug = zel_test::capture_stderr([&] {
		search_page(window, "m42");
		QTest::keyClick(window->object_search_line(), Qt::Key_Return);
	});
	indigo_set_log_level(INDIGO_LOG_ERROR);
	for (const char *line : { "on_object_search_changed -> m42\n", "on_object_selected -> NGC1976 = NGC1976, M42, Great Orion Nebula, Orion Nebula\n",
			 "on_object_search_entered -> 0\n" })
		EXPECT_NE(debug.find(line), std::string::npos) << line;
	ASSERT_EQ(list->count(), 1);
	EXPECT_EQ(list->item(0)->text(), "NGC1976, M42, Great Orion Nebula, Orion Nebula");
	EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), "NGC1976");
	EXPECT_EQ(list->currentRow(), 0);
	EXPECT_TRUE(run_events_until([&] { return list->hasFocus(); }));
	EXPECT_EQ(window->mount_target_ra_text(), "5:35:16.5");
	EXPECT_EQ(window->mount_target_dec_text(), "-5:23:22.8");

	search_page(window, "NGC1976");
	ASSERT_GE(list->count(), 2);
	EXPECT_EQ(list->item(0)->text(), "NGC1976");
	EXPECT_TRUE(list->item(0)->toolTip().startsWith("<b>NGC1976</b> (Custom DB object)")) << list->item(0)->toolTip().toStdString();
	list->setCurrentRow(0);
	EXPECT_EQ(window->mount_target_ra_text(), "1:00:00.0");
	EXPECT_EQ(window->mount_target_dec_text(), "-2:00:00.0");
	list->setCurrentRow(1);
	EXPECT_EQ(window->mount_target_ra_text(), "5:35:16.5");
	// Clicking the chosen entry again fills the fields again.
	window->set_mount_target(0, 0);
	QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(1)).center());
	EXPECT_EQ(window->mount_target_ra_text(), "5:35:16.5");

	// Custom objects only, then the same text again without.
	window->custom_objects_only_cbox()->click();
	ASSERT_EQ(list->count(), 1);
	EXPECT_EQ(list->item(0)->text(), "NGC1976");
	window->custom_objects_only_cbox()->click();
	EXPECT_GE(list->count(), 2);

	// Removing a catalogue entry is refused without a question, also beside
	// the user's object of that name.
	list->setCurrentRow(1);
	window->findChild<QToolButton *>("custom_object_remove_button")->click();
	EXPECT_TRUE(log_has(window, "Only objects in custom database can be removed"));
	EXPECT_EQ(list->count(), 2);
	EXPECT_EQ(window->custom_objects()->list().size(), 1);

	// A star by its designation; nothing found, and Enter then does nothing.
	search_page(window, "hip32349");
	ASSERT_GE(list->count(), 1);
	list->setCurrentRow(0);
	EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), "HIP32349");
	EXPECT_EQ(window->mount_target_ra_text().left(5), "6:45:");
	search_page(window, "no such object");
	EXPECT_EQ(list->count(), 0);
	window->object_search_line()->setFocus();
	ASSERT_TRUE(run_events_until([&] { return window->object_search_line()->hasFocus(); }));
	QTest::keyClick(window->object_search_line(), Qt::Key_Return);
	QCoreApplication::processEvents();
	EXPECT_TRUE(window->object_search_line()->hasFocus()) << "the focus stays";
}

TEST_F(ImagerWindowTest, RemovingAsksAndSaves) {
	zel_test::write_text(objects_path(), "\"M 42\", 1, 2, 3, \"\"\n\"<i>keep</i>\", 4, 5, 6, \"\"\n");
	ImagerWindow *window = make_window();
	QListWidget *list = window->object_list();
	search_page(window, "m 4");
	ASSERT_EQ(list->count(), 1);
	list->setCurrentRow(0);

	QString asked;
	answer_next_box(QMessageBox::No, &asked);
	window->on_custom_object_remove();
	EXPECT_EQ(asked, "Remove object|Object <b>M 42</b> is about to be removed<br><br>Do you want to continue?");
	EXPECT_EQ(window->custom_objects()->list().size(), 2);

	// A file that cannot be replaced keeps the object where it was.
	const std::string path = objects_path();
	ASSERT_EQ(rename(path.c_str(), (path + ".away").c_str()), 0);
	ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
	answer_next_box(QMessageBox::Yes, &asked);
	window->on_custom_object_remove();
	EXPECT_TRUE(log_has(window, "Object 'M 42' not removed: the objects file cannot be written"));
	EXPECT_EQ(window->custom_objects()->indexOf("M 42"), 0);
	EXPECT_EQ(list->count(), 1);
	ASSERT_EQ(rmdir(path.c_str()), 0);
	ASSERT_EQ(rename((path + ".away").c_str(), path.c_str()), 0);

	answer_next_box(QMessageBox::Yes, &asked);
	window->on_custom_object_remove();
	EXPECT_TRUE(log_has(window, "Object 'M 42' removed"));
	EXPECT_EQ(list->count(), 0);
	EXPECT_EQ(zel_test::read_text_file(path), "\"<i>keep</i>\", 4.000000, 5.000000, 6.000000, \"\"\n");
	window->on_custom_object_remove();   // nothing selected: nothing asked

	// A name is shown as text in the question and in the tool tip.
	search_page(window, "keep");
	list->setCurrentRow(0);
	EXPECT_TRUE(list->item(0)->toolTip().startsWith("<b>&lt;i&gt;keep&lt;/i&gt;</b> (Custom DB object)")) << list->item(0)->toolTip().toStdString();
	answer_next_box(QMessageBox::No, &asked);
	window->on_custom_object_remove();
	EXPECT_EQ(asked, "Remove object|Object <b>&lt;i&gt;keep&lt;/i&gt;</b> is about to be removed<br><br>Do you want to continue?");
}

TEST_F(ImagerWindowTest, SelectionWidgetSearchesItsOwnStore) {
	zel_test::write_text(objects_path(), "\"Zel comet\", 1.5, -2.5, 3, \"\"\n");
	SelectObjectWidget widget;
	QSignalSpy chosen(&widget, &SelectObjectWidget::objectSelected);
	widget.show();
	widget.activateWindow();
	ASSERT_TRUE(run_events_until([&] { return QApplication::focusWidget() == widget.search_field(); }));

	search(&widget, " M42");   // trimmed here
	QTest::keyClick(widget.search_field(), Qt::Key_Return);
	ASSERT_GE(chosen.count(), 1);
	EXPECT_EQ(chosen.last()[0].toString(), "NGC1976");
	EXPECT_NEAR(chosen.last()[1].toDouble(), 5.5879, 1e-4);
	EXPECT_NEAR(chosen.last()[2].toDouble(), -5.3897, 1e-4);
	EXPECT_TRUE(widget.list()->hasFocus());
	EXPECT_TRUE(widget.list()->item(0)->toolTip().startsWith("<b>NGC1976</b> (")) << widget.list()->item(0)->toolTip().toStdString();

	// Clicking the chosen item again tells it again.
	const int before = chosen.count();
	QListWidgetItem *item = widget.list()->item(0);
	QTest::mouseClick(widget.list()->viewport(), Qt::LeftButton, Qt::NoModifier, widget.list()->visualItemRect(item).center());
	EXPECT_EQ(chosen.count(), before + 1);

	search(&widget, "hip32349");
	widget.list()->setCurrentRow(0);
	EXPECT_EQ(chosen.last()[0].toString(), "HIP32349");

	search(&widget, "zel");
	ASSERT_GE(widget.list()->count(), 1);
	EXPECT_EQ(widget.list()->item(0)->text(), "Zel comet");
	widget.custom_only_box()->click();
	EXPECT_EQ(widget.list()->count(), 1);
	widget.list()->setCurrentRow(0);
	EXPECT_EQ(chosen.last()[0].toString(), "Zel comet");
	EXPECT_EQ(chosen.last()[1].toDouble(), 1.5);

	search(&widget, "z");
	QTest::keyClick(widget.search_field(), Qt::Key_Backspace);
	EXPECT_EQ(widget.list()->count(), 0);
	QTest::keyClick(widget.search_field(), Qt::Key_Return);   // nothing to choose

	// Objects saved after the widget was built are not in its store; a new one has them.
	zel_test::write_text(objects_path(), "\"Zel comet\", 1.5, -2.5, 3, \"\"\n\"Zel two\", 1, 1, 1, \"\"\n");
	search(&widget, "zel");
	EXPECT_EQ(widget.list()->count(), 1);
	SelectObjectWidget fresh;
	fresh.custom_only_box()->click();
	search(&fresh, "zel");
	EXPECT_EQ(fresh.list()->count(), 2);
}
