// UI-update signals and slots (which ones block the widget's own signals, from
// the GUI thread and from another thread), the selected-agent getters, and
// the message log's colours, cuts and plain-text handling.
#include "window_test.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextEdit>

#include "imageviewer.h"

// Each case gets its own set of standalone widgets, so a spy only counts signals caused by that
// case's emit. The ranges admit negative values such as -2.7, and the tristate check box can take
// PartiallyChecked.
struct Widgets {
	QSpinBox spin;
	QDoubleSpinBox dspin;
	QCheckBox check;
	QLineEdit line;
	QComboBox combo;
	Widgets() {
		spin.setRange(-100, 100);
		dspin.setRange(-100, 100);
		check.setTristate(true);
		combo.addItem("first", "1");
		combo.addItem("second", "2");
		combo.addItem("third", "3");
	}
};

// One row of the table. blocked says whether the update must leave the widget's own change signal
// silent. spy is built before the emit, and applied checks the widget afterwards.
struct UpdateCase {
	const char *name;
	bool blocked;
	// Returns a new spy that the caller owns and wraps in a unique_ptr.
	std::function<QSignalSpy *(Widgets &)> spy;
	std::function<void(ImagerWindow *, Widgets &)> emit_it;
	std::function<bool(Widgets &)> applied;
};

// Five cases expect silent widgets and three expect the widget's signal to fire: set_text and both
// combo box setters. In the first case -2.7 lands as -2, not -3, so the fraction is dropped toward
// zero.
static std::vector<UpdateCase> update_cases() {
	typedef ImagerWindow W;
	return {
		{ "set_spinbox_value int", true, [](Widgets &w) { return new QSignalSpy(&w.spin, QOverload<int>::of(&QSpinBox::valueChanged)); },
		  [](W *win, Widgets &w) { emit win->set_spinbox_value(&w.spin, -2.7); }, [](Widgets &w) { return w.spin.value() == -2; } },
		{ "set_spinbox_value double", true, [](Widgets &w) { return new QSignalSpy(&w.dspin, QOverload<double>::of(&QDoubleSpinBox::valueChanged)); },
		  [](W *win, Widgets &w) { emit win->set_spinbox_value(&w.dspin, 1.25); }, [](Widgets &w) { return w.dspin.value() == 1.25; } },
		{ "set_checkbox_checked", true, [](Widgets &w) { return new QSignalSpy(&w.check, &QCheckBox::stateChanged); },
		  [](W *win, Widgets &w) { emit win->set_checkbox_checked(&w.check, true); }, [](Widgets &w) { return w.check.isChecked(); } },
		{ "set_checkbox_state", true, [](Widgets &w) { return new QSignalSpy(&w.check, &QCheckBox::stateChanged); },
		  [](W *win, Widgets &w) { emit win->set_checkbox_state(&w.check, Qt::PartiallyChecked); },
		  [](Widgets &w) { return w.check.checkState() == Qt::PartiallyChecked; } },
		{ "set_lineedit_text", true, [](Widgets &w) { return new QSignalSpy(&w.line, &QLineEdit::textChanged); },
		  [](W *win, Widgets &w) { emit win->set_lineedit_text(&w.line, "from device"); }, [](Widgets &w) { return w.line.text() == "from device"; } },
		{ "set_text line edit", false, [](Widgets &w) { return new QSignalSpy(&w.line, &QLineEdit::textChanged); },
		  [](W *win, Widgets &w) { emit win->set_text(&w.line, QString("typed")); }, [](Widgets &w) { return w.line.text() == "typed"; } },
		{ "set_combobox_current_text", false, [](Widgets &w) { return new QSignalSpy(&w.combo, QOverload<int>::of(&QComboBox::currentIndexChanged)); },
		  [](W *win, Widgets &w) { emit win->set_combobox_current_text(&w.combo, "third"); }, [](Widgets &w) { return w.combo.currentIndex() == 2; } },
		{ "set_combobox_current_index", false, [](Widgets &w) { return new QSignalSpy(&w.combo, QOverload<int>::of(&QComboBox::currentIndexChanged)); },
		  [](W *win, Widgets &w) { emit win->set_combobox_current_index(&w.combo, 1); }, [](Widgets &w) { return w.combo.currentIndex() == 1; } },
	};
}

// Every case runs twice. From the GUI thread the change is already visible when emit returns. From
// a std::thread it only shows after run_events_until has processed the queued call.
TEST_F(ImagerWindowTest, UpdateSlotsBlockTheWidgetsOwnSignals) {
	make_window();
	for (bool from_thread : { false, true }) {
		for (UpdateCase &c : update_cases()) {
			Widgets w;
			std::unique_ptr<QSignalSpy> spy(c.spy(w));
			if (from_thread) {
				// The thread is joined before events run, so the queued update waits in the event
				// loop and w is never touched by two threads at once.
				std::thread t([&] { c.emit_it(window.get(), w); });
				t.join();
				EXPECT_TRUE(run_events_until([&] { return c.applied(w); })) << c.name << " (queued)";
			} else {
				c.emit_it(window.get(), w);
				EXPECT_TRUE(c.applied(w)) << c.name;
			}
			// A blocked case must record no signal, and an unblocked one at least one, whichever
			// thread emitted.
			EXPECT_EQ(spy->count() == 0, c.blocked) << c.name << (from_thread ? " (queued)" : "");
		}
	}
}

TEST_F(ImagerWindowTest, StatesLabelsAndLcd) {
	make_window();
	QLabel label;
	label.setStyleSheet("color: blue;");
	// A state of 7 leaves the style sheet as it was, while 101 replaces it with the grey style.
	emit window->set_widget_state(&label, 7);
	EXPECT_EQ(label.styleSheet().toStdString(), "color: blue;");
	emit window->set_widget_state(&label, 101);
	EXPECT_EQ(label.styleSheet().toStdString(), "background-color: #272727; color: #707070;");

	QLCDNumber lcd;
	lcd.setDigitCount(8);
	lcd.setStyleSheet("x {}");
	// With 5 the text is shown and the style sheet kept. With 2 the value becomes 42 and the style
	// sheet changes to the yellowish enabled/disabled pair.
	emit window->set_lcd(&lcd, "12:34", 5);
	EXPECT_EQ(lcd.styleSheet().toStdString(), "x {}");
	EXPECT_EQ(lcd.intValue(), 0); // "12:34" is not a number; the text is shown as it is
	emit window->set_lcd(&lcd, "42", 2);
	EXPECT_EQ(lcd.intValue(), 42);
	EXPECT_EQ(lcd.styleSheet().toStdString(), "*:enabled {background-color: #343422;} *:!enabled {background-color: #323222;}");

	ImageViewer *guider = window->guider_viewer();
	// State 1 gives a green caption. State 2 with a null text keeps "Guiding" and switches to the
	// yellowish style. State 9 takes that same style with new text.
	emit window->set_guider_label(1, "Guiding");
	EXPECT_EQ(guider->text().toStdString(), "Guiding");
	EXPECT_EQ(guider->captionStyleSheet().toStdString(), "background-color: #273727;");
	emit window->set_guider_label(2, nullptr);
	EXPECT_EQ(guider->text().toStdString(), "Guiding");
	EXPECT_EQ(guider->captionStyleSheet().toStdString(), "*:enabled {background-color: #343422;} *:!enabled {background-color: #323222;}");
	emit window->set_guider_label(9, "Other");
	EXPECT_EQ(guider->text().toStdString(), "Other");
	EXPECT_EQ(guider->captionStyleSheet().toStdString(), "*:enabled {background-color: #343422;} *:!enabled {background-color: #323222;}");

	QLabel corr;
	QWidget bar;
	// When shown, the bar is visible and the label is fixed at 50 pixels. When hidden, the maximum
	// width goes back to QWIDGETSIZE_MAX and the label still takes the text and tooltip.
	emit window->configure_corr_response(&corr, &bar, true, "0.5", "tip");
	EXPECT_FALSE(bar.isHidden());
	EXPECT_EQ(corr.minimumWidth(), 50);
	EXPECT_EQ(corr.maximumWidth(), 50);
	emit window->configure_corr_response(&corr, &bar, false, "n/a", "none");
	EXPECT_TRUE(bar.isHidden());
	EXPECT_EQ(corr.maximumWidth(), QWIDGETSIZE_MAX);
	EXPECT_EQ(corr.text().toStdString(), "n/a");
	EXPECT_EQ(corr.toolTip().toStdString(), "none");
}

// An item whose text is already present is skipped, so the first data ("@ a") stays. The match is
// case-sensitive, so "imager agent" is added as a second entry.
TEST_F(ImagerWindowTest, ComboBoxEntriesAreNeverDoubled) {
	make_window();
	QComboBox combo;
	emit window->add_combobox_item(&combo, "Imager Agent", "Imager Agent @ a");
	emit window->add_combobox_item(&combo, "Imager Agent", "Imager Agent @ b");
	ASSERT_EQ(combo.count(), 1);
	EXPECT_EQ(combo.itemData(0).toString().toStdString(), "Imager Agent @ a");
	emit window->add_combobox_item(&combo, "imager agent", "Imager Agent @ a");
	EXPECT_EQ(combo.count(), 2);
	// Removing index 0 moves the lower-case entry to the front.
	emit window->remove_combobox_item(&combo, 0);
	EXPECT_EQ(combo.itemText(0).toStdString(), "imager agent");
	emit window->clear_combobox(&combo);
	EXPECT_EQ(combo.count(), 0);
}

TEST_F(ImagerWindowTest, SelectedAgentGetters) {
	make_window();
	// The preset text shows that the getters overwrite the buffer even when nothing is selected.
	char agent[128] = "untouched";
	// The guide tab's combo box, still empty.
	EXPECT_TRUE(window->get_selected_guider_agent(agent));
	EXPECT_STREQ(agent, "");
	// The sequence tab's combo box, still empty.
	EXPECT_TRUE(window->get_selected_scripting_agent(agent));
	EXPECT_STREQ(agent, "");
	// The capture tab's combo box, still empty.
	EXPECT_TRUE(window->get_selected_imager_agent(agent));
	EXPECT_STREQ(agent, "");
	// A null buffer is refused with false rather than written.
	EXPECT_FALSE(window->get_selected_guider_agent(nullptr));

	// The combos are children of the window and are destroyed with it. Tracking binds each one to
	// its selected-agent getter.
	QComboBox *imager = new QComboBox(window.get());
	QComboBox *solver = new QComboBox(window.get());
	window->track_agent_combo(SELECTED_IMAGER_AGENT, imager);
	window->track_agent_combo(SELECTED_SOLVER_AGENT, solver);
	EXPECT_TRUE(window->get_selected_imager_agent(agent));
	EXPECT_STREQ(agent, "");
	emit window->add_combobox_item(imager, "Imager Agent", "Imager Agent @ north");
	emit window->add_combobox_item(imager, "Imager Agent (south)", "Imager Agent @ south");
	emit window->add_combobox_item(solver, "Astrometry Agent", "Astrometry Agent @ north");
	EXPECT_TRUE(window->get_selected_imager_agent(agent));
	// The getter returns the item data, not the text, and the first item added becomes current.
	EXPECT_STREQ(agent, "Imager Agent @ north");
	imager->setCurrentIndex(1);
	EXPECT_TRUE(window->get_selected_imager_agent(agent));
	EXPECT_STREQ(agent, "Imager Agent @ south");
	// Changing the data of the current item shows up at once, without a new selection.
	imager->setItemData(1, "Imager Agent @ renamed");
	EXPECT_TRUE(window->get_selected_imager_agent(agent));
	EXPECT_STREQ(agent, "Imager Agent @ renamed");
	// The telescope tab tracks its mount agent combo box: empty until one comes.
	EXPECT_TRUE(window->get_selected_mount_agent(agent));
	EXPECT_STREQ(agent, "");

	// A pool thread reads while the GUI thread switches the selection: it only
	// ever sees one of the names, whole.
	std::atomic<bool> stop(false);
	std::atomic<int> bad(0), reads(0);
	// A read counts as bad if the getter fails or returns anything other than one of the two full
	// names.
	std::thread reader([&] {
		char name[128];
		while (!stop) {
			if (!window->get_selected_solver_agent(name) || (strcmp(name, "Astrometry Agent @ north") && strcmp(name, "Platesolver Agent @ north")))
				bad++;
			reads++;
		}
	});
	emit window->add_combobox_item(solver, "Platesolver Agent", "Platesolver Agent @ north");
	// At least 2000 switches are made, and more until the reader has done 100 reads, so the reader
	// overlaps the switching even if it starts late.
	for (int i = 0; i < 2000 || reads < 100; i++)
		solver->setCurrentIndex(i % 2);
	stop = true;
	reader.join();
	EXPECT_EQ(bad, 0);
}

// Text and colour of every block of the log.
static std::vector<std::pair<std::string, QColor>> log_lines(QTextEdit *log) {
	// A block's colour is that of its last fragment. A block with no fragments keeps an invalid
	// QColor.
	std::vector<std::pair<std::string, QColor>> lines;
	for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
		QColor colour;
		for (auto it = b.begin(); !it.atEnd(); ++it)
			colour = it.fragment().charFormat().foreground().color();
		lines.push_back({ b.text().toStdString(), colour });
	}
	return lines;
}

TEST_F(ImagerWindowTest, MessageLogColoursCutsAndPlainText) {
	make_window();
	QTextEdit *log = window->message_log();
	log->clear();
	// The first and third lines both use level 1 yet expect red and white, so the level alone does
	// not pick the colour.
	window->window_log("Exposure failed", 1);
	window->window_log("Slewing", 2);
	window->window_log("<b>bold</b> & <img src=\":resource/appicon.png\">", 1);
	window->window_log(std::string(600, 'm').c_str(), 1);
	// A null text adds no block: five calls give four lines.
	window->window_log(nullptr, 1);
	auto lines = log_lines(log);
	ASSERT_EQ(lines.size(), 4u);
	EXPECT_EQ(lines[0].second, QColor(224, 0, 0));
	EXPECT_EQ(lines[1].second, QColor(255, 165, 0));
	EXPECT_EQ(lines[2].second, QColor(255, 255, 255));
	for (auto &l : lines)
		EXPECT_EQ(l.first[2], ':') << "time first: " << l.first;
	EXPECT_EQ(lines[0].first.substr(13), "Exposure failed");
	EXPECT_EQ(lines[2].first.substr(13), "<b>bold</b> & <img src=\":resource/appicon.png\">");
	// The 600-character message is cut so that the whole line, time included, is 511 characters.
	EXPECT_EQ(lines[3].first.size(), 511u);
	// Nothing of the text became markup.
	EXPECT_EQ(log->toHtml().count("<img"), 0);
	for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next())
		for (auto it = b.begin(); !it.atEnd(); ++it)
			EXPECT_EQ(it.fragment().charFormat().fontWeight(), QFont::Normal);
}

// The test frees none of the strdup copies it passes to the two message slots, leaving them to
// those slots.
TEST_F(ImagerWindowTest, ServerMessagesAreFormattedAndFreed) {
	make_window();
	QTextEdit *log = window->message_log();
	log->clear();
	// A null device and property still log the message, with an empty prefix before ": hello".
	// Device and property join with a dot, and a null message adds no line.
	window->on_message_received(nullptr, nullptr, 1, strdup("hello"));
	window->on_message_received(strdup("Imager Agent"), strdup("CCD_EXPOSURE"), 3, strdup("exposure <aborted>"));
	window->on_message_received(strdup("Mount Agent"), nullptr, 1, nullptr);
	// Zeroed by calloc, so only device and state are set. The test frees it after both calls.
	indigo_property *p = (indigo_property *)calloc(1, sizeof(indigo_property));
	strcpy(p->device, "Guider Agent");
	p->state = INDIGO_BUSY_STATE;
	// The sent message takes its prefix from the property's device, and the busy state gives
	// orange.
	window->on_message_sent(p, strdup("calibrating"));
	window->on_message_sent(p, nullptr);
	free(p);
	// A null first argument logs the text as it is, with no prefix.
	window->on_window_log(nullptr, "from a pool task");
	auto lines = log_lines(log);
	ASSERT_EQ(lines.size(), 4u);
	EXPECT_EQ(lines[0].first.substr(13), ": hello");
	EXPECT_EQ(lines[1].first.substr(13), "Imager Agent.CCD_EXPOSURE: exposure <aborted>");
	EXPECT_EQ(lines[1].second, QColor(224, 0, 0));
	EXPECT_EQ(lines[2].first.substr(13), "Guider Agent: calibrating");
	EXPECT_EQ(lines[2].second, QColor(255, 165, 0));
	EXPECT_EQ(lines[3].first.substr(13), "from a pool task");
}
