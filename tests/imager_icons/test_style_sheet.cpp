// The dark style sheet on the controls it restyles: spin boxes keep their
// up and down arrows (dimmed when disabled or at the end of the range), the
// file dialog's tool buttons are wide enough for their icons, and check boxes
// show a frame also unchecked. Under Xvfb with ZEL_SCREENSHOT_DIR set,
// pictures of them (and of the telescope tab) are written for a person.
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

#include "app_style.h"
#include "indigo_sequence.h"
#include "indigo_sequence_item.h"
#include "window_test.h"

namespace {

class StyleSheetTest : public ImagerWindowTest {
protected:
	void SetUp() override {
		ImagerWindowTest::SetUp();
		install_app_style_sheet(*qApp);
		ASSERT_FALSE(qApp->styleSheet().isEmpty());
	}
	void TearDown() override {
		qApp->setStyleSheet(QString());
		ImagerWindowTest::TearDown();
	}
};

// Pixels near the colour in the rectangle of the picture.
int pixels_near(const QImage &image, const QRect &area, QColor colour) {
	int n = 0;
	for (int y = area.top(); y <= area.bottom(); y++)
		for (int x = area.left(); x <= area.right(); x++) {
			QColor c = image.pixelColor(x, y);
			n += abs(c.red() - colour.red()) + abs(c.green() - colour.green()) + abs(c.blue() - colour.blue()) < 60;
		}
	return n;
}

void save_shot(QWidget *widget, const char *name) {
	if (const char *folder = getenv("ZEL_SCREENSHOT_DIR"))
		widget->grab().save(QString::fromLocal8Bit(folder) + "/" + name);
}

TEST_F(StyleSheetTest, SpinBoxesShowTheirArrows) {
	const QColor light(216, 216, 216), dim(108, 108, 108);
	QWidget panel;
	QHBoxLayout *row = new QHBoxLayout(&panel);
	QSpinBox *middle = new QSpinBox, *top = new QSpinBox, *off = new QSpinBox;
	QDoubleSpinBox *real = new QDoubleSpinBox;
	middle->setRange(0, 10);
	middle->setValue(5);
	top->setRange(0, 10);
	top->setValue(10);
	off->setEnabled(false);
	real->setValue(1.5);
	for (QAbstractSpinBox *box : std::initializer_list<QAbstractSpinBox *>{ middle, top, off, real })
		row->addWidget(box);
	panel.resize(460, 40);
	panel.show();
	run_events_until([&] { return middle->isVisible(); });
	save_shot(&panel, "spin_boxes.png");
	// The arrows sit in the right-hand 16 pixels, one in each half.
	auto halves = [](QAbstractSpinBox *box) {
		QRect buttons(box->width() - 16, 0, 16, box->height());
		QRect up = buttons, down = buttons;
		up.setBottom(buttons.center().y());
		down.setTop(buttons.center().y() + 1);
		return std::make_pair(up, down);
	};
	struct { QAbstractSpinBox *box; QColor up, down; const char *name; } cases[] = {
		{ middle, light, light, "in range" }, { top, dim, light, "at its maximum" }, { off, dim, dim, "disabled" }, { real, light, light, "double" },
	};
	for (auto &c : cases) {
		QImage picture = c.box->grab().toImage();
		auto areas = halves(c.box);
		EXPECT_GE(pixels_near(picture, areas.first, c.up), 6) << c.name << ": up arrow";
		EXPECT_GE(pixels_near(picture, areas.second, c.down), 6) << c.name << ": down arrow";
	}
}

TEST_F(StyleSheetTest, FileDialogToolButtonsFitTheirIcons) {
	QFileDialog dialog(nullptr, "Save image", QDir::homePath(), "Image (*.fits)");
	dialog.setOption(QFileDialog::DontUseNativeDialog);
	dialog.resize(700, 420);
	dialog.show();
	run_events_until([&] { return dialog.isVisible(); });
	save_shot(&dialog, "file_dialog.png");
	int shown = 0;
	for (QToolButton *button : dialog.findChildren<QToolButton *>()) {
		if (!button->isVisible() || button->icon().isNull())
			continue;
		shown++;
		// The icon as drawn: the columns inside the border that differ from the button.
		QImage picture = button->grab().toImage();
		const QColor face(0x2c, 0x30, 0x36);
		int first = -1, last = -1;
		for (int x = 2; x < picture.width() - 2; x++)
			if (picture.height() - 4 > pixels_near(picture, QRect(x, 2, 1, picture.height() - 4), face)) {
				first = first < 0 ? x : first;
				last = x;
			}
		EXPECT_GE(last - first + 1, button->iconSize().width() * 3 / 4) << button->toolTip().toStdString() << " is " << button->width() << " wide";
	}
	EXPECT_GE(shown, 4) << "back, forward, parent, new folder and the view modes";
}

// Where a check box draws its indicator, and where a list draws an item's.
QRect indicator_area(QCheckBox *box) {
	QStyleOptionButton option;
	option.initFrom(box);
	QRect area = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
	return area.translated(box->mapTo(box->window(), QPoint(0, 0)));
}

QRect indicator_area(QListWidget *list, QListWidgetItem *entry) {
	QStyleOptionViewItem option;
	option.initFrom(list->viewport());
	option.rect = list->visualItemRect(entry);
	option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
	option.text = entry->text();
	QRect area = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
	return area.translated(list->viewport()->mapTo(list->window(), QPoint(0, 0)));
}

// Every box stands out from what is behind it, also unchecked: in the
// window, in a sequence item (the meridian flip's "Use Solver:") and as the
// tick of a list entry (the servers dialog).
TEST_F(StyleSheetTest, CheckBoxesShowTheirFrameUnchecked) {
	QWidget panel;
	QHBoxLayout *row = new QHBoxLayout(&panel);
	QCheckBox *off = new QCheckBox("off"), *on = new QCheckBox("on"), *partly = new QCheckBox("partly"), *disabled = new QCheckBox("disabled");
	on->setChecked(true);
	partly->setTristate(true);
	partly->setCheckState(Qt::PartiallyChecked);
	disabled->setEnabled(false);
	for (QCheckBox *box : { off, on, partly, disabled })
		row->addWidget(box);
	IndigoSequence *editor = new IndigoSequence;
	IndigoSequenceItem *flip = new IndigoSequenceItem("enable_meridian_flip", editor);
	editor->addItem(flip);
	row->addWidget(editor);
	QListWidget *list = new QListWidget;
	QListWidgetItem *untick = new QListWidgetItem("first", list), *tick = new QListWidgetItem("second", list);
	for (QListWidgetItem *entry : { untick, tick })
		entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
	untick->setCheckState(Qt::Unchecked);
	tick->setCheckState(Qt::Checked);
	row->addWidget(list);
	panel.resize(900, 160);
	panel.show();
	QCheckBox *solver = nullptr;
	ASSERT_TRUE(run_events_until([&] { return (solver = qobject_cast<QCheckBox *>(flip->parameterEditor(0))) && solver->isVisible(); }));
	save_shot(&panel, "check_boxes.png");
	const QImage picture = panel.grab().toImage();
	const QColor behind_window(0x20, 0x22, 0x26), behind_item(0x28, 0x28, 0x28);
	struct { QRect area; QColor behind; const char *name; } cases[] = {
		{ indicator_area(off), behind_window, "unchecked" }, { indicator_area(on), behind_window, "checked" }, { indicator_area(partly), behind_window, "partly checked" },
		{ indicator_area(disabled), behind_window, "disabled" }, { indicator_area(solver), behind_item, "Use Solver of the meridian flip item" },
		{ indicator_area(list, untick), behind_window, "unticked list entry" }, { indicator_area(list, tick), behind_window, "ticked list entry" },
	};
	for (auto &c : cases) {
		ASSERT_FALSE(c.area.isEmpty()) << c.name;
		EXPECT_GE(c.area.width() * c.area.height() - pixels_near(picture, c.area, c.behind), 20) << c.name;
	}
	if (getenv("ZEL_SCREENSHOT_DIR")) {   // the telescope tab's boxes, for a person
		ASSERT_TRUE(show_for_screenshot(make_window(), 4));
		save_shot(window.get(), "telescope_tab.png");
	}
}

}  // namespace
