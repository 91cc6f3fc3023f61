// The icons as the built window sees them: every resource the imager's code
// names reads once the window exists, and no button, light or sequence group
// of the window is left without its picture (an icon made before its resources
// were registered stays empty for good).
#include "window_test.h"

#include <QAbstractButton>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QToolButton>

#include "sequence_item_model.h"

namespace {

// The names tools/check_icons.py finds in the imager's sources.
QStringList named_resources() {
	QProcess script;
	script.start("/usr/bin/python3", { ZEL_TEST_SOURCE_DIR "/tools/check_icons.py", "--list" });
	if (!script.waitForFinished(120000) || script.exitCode() != 0)
		return {};
	return QString::fromUtf8(script.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

bool is_image(const QString &path) {
	return path.endsWith(".png") || path.endsWith(".gif");
}

class WindowIconsTest : public ImagerWindowTest {};

TEST_F(WindowIconsTest, EveryResourceTheCodeNamesReads) {
	make_window();
	const QStringList names = named_resources();
	ASSERT_GT(names.size(), 10) << "the check script gave no names";
	for (const QString &name : names) {
		if (is_image(name)) {
			QImageReader reader(name);
			QImage image = reader.read();
			EXPECT_FALSE(image.isNull()) << name.toStdString() << ": " << reader.errorString().toStdString();
		} else {
			EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
		}
	}
}

// A state light is drawn inline in a line of text: it must be small enough for it.
TEST_F(WindowIconsTest, StateLightsFitALineOfText) {
	make_window();
	for (const char *colour : { "grey", "green", "orange", "red" }) {
		QImage light(QString(":resource/led-%1.png").arg(colour));
		ASSERT_FALSE(light.isNull()) << colour;
		EXPECT_LE(light.height(), 16) << colour;
		EXPECT_EQ(light.width(), light.height()) << colour;
	}
}

TEST_F(WindowIconsTest, NoButtonOrLightOfTheWindowIsBlank) {
	ImagerWindow *w = make_window();
	int icon_buttons = 0;
	for (QAbstractButton *button : w->findChildren<QAbstractButton *>()) {
		QToolButton *tool = qobject_cast<QToolButton *>(button);
		if ((!tool && !qobject_cast<QPushButton *>(button)) || (tool && tool->arrowType() != Qt::NoArrow))
			continue;
		if (!button->icon().isNull())
			icon_buttons++;
		else
			EXPECT_FALSE(button->text().isEmpty()) << "blank button: " << button->toolTip().toStdString();
	}
	EXPECT_GT(icon_buttons, 20);

	static const QRegularExpression source("<img src=\"([^\"]+)\"");
	int lights = 0;
	for (QLabel *label : w->findChildren<QLabel *>()) {
		QRegularExpressionMatchIterator it = source.globalMatch(label->text());
		while (it.hasNext()) {
			QString path = it.next().captured(1);
			EXPECT_FALSE(QImage(path).isNull()) << "broken image " << path.toStdString() << " in \""
				<< label->text().toStdString() << "\"";
			lights++;
		}
	}
	EXPECT_GE(lights, 3);
}

TEST_F(WindowIconsTest, EverySequenceGroupHasItsIcon) {
	make_window();
	const QMap<QString, QIcon> &icons = SequenceItemModel::instance().groupIcons();
	ASSERT_FALSE(icons.isEmpty());
	for (auto it = icons.begin(); it != icons.end(); ++it)
		EXPECT_FALSE(it.value().isNull()) << it.key().toStdString();
}

}  // namespace
