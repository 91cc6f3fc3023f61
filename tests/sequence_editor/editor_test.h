// Sequence editor test support: the application, a shown editor, boxes and
// menus answered while they run, and drags played the way a window delivers them.
#ifndef ZEL_EDITOR_TEST_H
#define ZEL_EDITOR_TEST_H

#include <functional>
#include <memory>

#include <QPoint>
#include <QStringList>
#include <gtest/gtest.h>

#include "indigo_sequence.h"
#include "indigo_sequence_item.h"

class QMimeData;
class QWidget;

class EditorTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	// A new shown editor holding script (when not empty; a box it shows fails the test).
	IndigoSequence *make_editor(const QString &script = QString());

	std::unique_ptr<IndigoSequence> editor;
};

// Runs body; every message box that opens meanwhile is recorded as
// "title|text" and closed with its default button.
QStringList run_with_boxes(const std::function<void()> &body);

// Runs body; the first popup menu that opens gets the action whose data is
// name triggered (found in its submenus) and closes. *enabled tells whether
// that action could be chosen; false when no such action was there.
bool run_with_menu(const std::function<void()> &body, const QString &name, bool *enabled = nullptr);

// Lets pending layouts and deferred deletions run.
void settle();

// A drag of data over top (a window): enter and move at each point of path
// (top's coordinates), then the drop at the last; returns whether it was accepted.
bool play_drop(QWidget *top, const QMimeData *data, const QList<QPoint> &path);

// Points in editor coordinates of an item: near its top and near its bottom.
QPoint upper_point(IndigoSequence *editor, QWidget *w);
QPoint lower_point(IndigoSequence *editor, QWidget *w);

// Presses the left button on item's title, which starts its drag; during the
// drag, during(drag data) runs and returns the drop's result.
void drag_item(IndigoSequenceItem *item, const std::function<bool(const QMimeData *)> &during);

// Top-level action names, with the nested items' names after "repeat" as ">name".
QStringList layout_of(IndigoSequence *editor);

#endif
