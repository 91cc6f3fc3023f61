// Sequence editor test support.
#include "editor_test.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "indigo_base.h"

void EditorTest::SetUp() {
	// QApplication must be created only once per process, so it lives in a function-local static.
	// argc and argv are static because QApplication keeps referring to them for its whole
	// lifetime.
	static int argc = 1;
	static char arg0[] = "test_sequence_editor";
	static char *argv[] = { arg0, nullptr };
	static QApplication *app = new QApplication(argc, argv);
	(void)app;
	// Error level keeps the editor's informational and debug logging out of the test output.
	indigo_set_log_level(INDIGO_LOG_ERROR);
}

void EditorTest::TearDown() {
	// The runner is cleared so that a test failing mid-drag cannot hand its runner to the next
	// test. settle then carries out the deletions the editor's teardown posts.
	IndigoSequenceItem::setDragRunner(nullptr);
	editor.reset();
	settle();
}

IndigoSequence *EditorTest::make_editor(const QString &script) {
	editor.reset(new IndigoSequence);
	// A fixed size and a shown window give the items real geometry, which childAt and the point
	// helpers rely on.
	editor->resize(1100, 700);
	editor->show();
	if (!script.isEmpty()) {
		// Any box opened while loading is recorded and then fails the test, instead of blocking
		// it.
		const QStringList boxes = run_with_boxes([&] { EXPECT_TRUE(editor->loadScript(script)) << script.toStdString(); });
		EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
	}
	settle();
	return editor.get();
}

void settle() {
	// Three rounds are run because a deletion or a layout can post further events. DeferredDelete
	// is sent explicitly because processEvents alone may leave deleteLater deletions pending.
	for (int i = 0; i < 3; i++) {
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QCoreApplication::processEvents();
	}
}

QStringList run_with_boxes(const std::function<void()> &body) {
	QStringList seen;
	QTimer poll;
	// The timer fires only while body spins an event loop, such as a box's exec, so boxes shown
	// without one are not seen.
	QObject::connect(&poll, &QTimer::timeout, [&seen]() {
		QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
		if (!box)
			return;
		seen << box->windowTitle() + "|" + box->text();
		// This closes the box with the Ok result, which ends its modal loop so body can continue.
		box->done(QMessageBox::Ok);
	});
	poll.start(10);
	body();
	return seen;
}

namespace {

// The search is depth-first, with submenus searched before later siblings. It matches the action's
// data, not its visible text, and returns null when nothing matches.
QAction *find_action(QMenu *menu, const QString &name) {
	for (QAction *action : menu->actions()) {
		if (action->menu()) {
			if (QAction *found = find_action(action->menu(), name))
				return found;
		} else if (action->data().toString() == name) {
			return action;
		}
	}
	return nullptr;
}

}  // namespace

bool run_with_menu(const std::function<void()> &body, const QString &name, bool *enabled) {
	bool found = false, can = false;
	QTimer poll;
	QObject::connect(&poll, &QTimer::timeout, [&]() {
		QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
		if (!menu)
			return;
		// Stopping the timer limits the handling to the first popup. The menu is closed whether or
		// not an action fired, so that body's exec returns.
		poll.stop();
		QAction *action = find_action(menu, name);
		found = action != nullptr;
		can = action && action->isEnabled();
		if (can)
			action->trigger();
		menu->close();
	});
	poll.start(10);
	body();
	// When the action was not found, can is still false, so *enabled reports false too.
	if (enabled)
		*enabled = can;
	return found;
}

bool play_drop(QWidget *top, const QMimeData *data, const QList<QPoint> &path) {
	// A QPointer holds the previous widget, so one deleted during the drag is skipped rather than
	// sent a leave event.
	QPointer<QWidget> under;
	for (int i = 0; i < path.size(); i++) {
		const QPoint p = path[i];
		QWidget *w = top->childAt(p);
		if (!w)
			w = top;
		// Enter and leave events are sent only when the widget under the pointer changes, while a
		// move is sent at every point. The drop goes only at the last point, and an empty path
		// returns false.
		if (w != under) {
			if (under) {
				QDragLeaveEvent leave;
				QApplication::sendEvent(under, &leave);
			}
			under = w;
			// The points are in top's coordinates, so each event position is mapped into the
			// receiving widget.
			QDragEnterEvent enter(w->mapFrom(top, p), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
			QApplication::sendEvent(w, &enter);
		}
		QDragMoveEvent move(w->mapFrom(top, p), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(w, &move);
		if (i + 1 == path.size()) {
			QDropEvent drop(w->mapFrom(top, p), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
			QApplication::sendEvent(w, &drop);
			return drop.isAccepted();
		}
	}
	return false;
}

QPoint upper_point(IndigoSequence *editor, QWidget *w) {
	// The point is centred horizontally and 4 pixels inside the top edge (or, below, the bottom
	// edge), so a drop or menu lands in that half of the item.
	return w->mapTo(editor, QPoint(w->width() / 2, 4));
}

QPoint lower_point(IndigoSequence *editor, QWidget *w) {
	return w->mapTo(editor, QPoint(w->width() / 2, w->height() - 4));
}

void drag_item(IndigoSequenceItem *item, const std::function<bool(const QMimeData *)> &during) {
	// The runner stands in for running the drag: it passes the payload to during and turns the
	// returned result into a move or an ignore.
	IndigoSequenceItem::setDragRunner([during](QDrag *drag) {
		const bool dropped = during(drag->mimeData());
		drag->deleteLater();
		return dropped ? Qt::MoveAction : Qt::IgnoreAction;
	});
	QLabel *title = item->titleLabel();
	// The press starts the drag, and the runner runs it to the end before mousePress returns. That
	// is why the runner is set before the press and cleared after the release.
	QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, QPoint(3, title->height() / 2));
	QTest::mouseRelease(title, Qt::LeftButton, Qt::NoModifier, QPoint(3, title->height() / 2));
	IndigoSequenceItem::setDragRunner(nullptr);
	settle();
}

QStringList layout_of(IndigoSequence *editor) {
	QStringList names;
	for (IndigoSequenceItem *item : editor->items()) {
		names << item->action();
		// Only one level of children is listed, which is enough because a repeat never holds a
		// repeat.
		for (IndigoSequenceItem *child : item->childItems())
			names << ">" + child->action();
	}
	return names;
}
