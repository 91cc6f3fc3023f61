/*
 * Each call reaches the editor through a QPointer, so once the editor is gone every call does
 * nothing or returns its empty value: an empty script, zero exposure, zero counts and -1 for an
 * item index. The item calls look the item up by its index in the editor and skip an index that
 * gives no item.
 */
#include "indigo_sequence_port.h"

#include "indigo_client.h"

QString IndigoSequencePort::generateScript() {
	return m_editor ? m_editor->generateScript() : QString();
}

double IndigoSequencePort::totalExposure() {
	return m_editor ? m_editor->totalExposure() : 0;
}

int IndigoSequencePort::itemCount() {
	return m_editor ? m_editor->itemCount() : 0;
}

int IndigoSequencePort::activeItemCount() {
	return m_editor ? m_editor->activeItemCount() : 0;
}

int IndigoSequencePort::activeToItemIndex(int step) {
	return m_editor ? m_editor->activeToItemIndex(step) : -1;
}

void IndigoSequencePort::setItemState(int index, int state) {
	// An index the editor does not resolve, or a missing editor, leaves the call with nothing to
	// do.
	IndigoSequenceItem *item = m_editor ? m_editor->itemAt(index) : nullptr;
	if (!item)
		return;
	// Only the alert, OK and busy states have icons of their own; any other state value, including
	// an unknown one, shows the idle icon.
	switch (state) {
	case INDIGO_ALERT_STATE: item->setAlert(); break;
	case INDIGO_OK_STATE: item->setOk(); break;
	case INDIGO_BUSY_STATE: item->setBusy(); break;
	default: item->setIdle(); break;
	}
}

void IndigoSequencePort::setItemIteration(int index, int iteration) {
	if (IndigoSequenceItem *item = m_editor ? m_editor->itemAt(index) : nullptr)
		item->setIteration(iteration);
}

void IndigoSequencePort::scrollToItem(int index) {
	if (m_editor)
		m_editor->scrollToItem(index);
}

void IndigoSequencePort::loadScript(const QString &text) {
	if (m_editor)
		m_editor->loadScript(text);
}

// The editor's own signals: connected to its slots automatically, so a pool
// thread's emit runs them on the editor's thread.
void IndigoSequencePort::enable(bool enabled) {
	if (m_editor)
		emit m_editor->enable(enabled);
}

void IndigoSequencePort::setSequenceIdle() {
	if (m_editor)
		emit m_editor->setSequenceIdle();
}
