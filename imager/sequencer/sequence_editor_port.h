// What the window asks of the sequence editor while it uploads, follows and
// downloads sequences: the editor's operations by their editor names, so an
// adapter over the editor widget (IndigoSequence) only forwards them.
#ifndef ZEL_SEQUENCE_EDITOR_PORT_H
#define ZEL_SEQUENCE_EDITOR_PORT_H

#include <QString>

class QWidget;

class sequence_editor_port {
public:
	virtual ~sequence_editor_port() {}
	// The editor widget (shown beside the sequence tab).
	virtual QWidget *widget() = 0;
	virtual QString generateScript() = 0;
	virtual double totalExposure() = 0;
	virtual int itemCount() = 0;
	virtual int activeItemCount() = 0;
	virtual int activeToItemIndex(int step) = 0;
	// The item at an item index: its state (INDIGO_IDLE_STATE ... ALERT) and
	// its iteration; nothing when there is no such item.
	virtual void setItemState(int index, int state) = 0;
	virtual void setItemIteration(int index, int iteration) = 0;
	virtual void scrollToItem(int index) = 0;
	// Replaces the content with the text's sequence, or keeps it and shows why not.
	virtual void loadScript(const QString &text) = 0;
	// Lock (false) or unlock editing, and mark every item idle: the editor's
	// enable and setSequenceIdle signals, safe from any thread.
	virtual void enable(bool enabled) = 0;
	virtual void setSequenceIdle() = 0;
};

#endif
