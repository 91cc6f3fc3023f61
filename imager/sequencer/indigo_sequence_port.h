// The sequence editor (IndigoSequence) behind the port the window runs and
// follows sequences through: each operation forwards to the editor or to the
// item at an item index. A child of the editor: it goes with it.
#ifndef ZEL_INDIGO_SEQUENCE_PORT_H
#define ZEL_INDIGO_SEQUENCE_PORT_H

#include <QPointer>

#include "indigo_sequence.h"
#include "sequence_editor_port.h"

class IndigoSequencePort : public QObject, public sequence_editor_port {
public:
	explicit IndigoSequencePort(IndigoSequence *editor) : QObject(editor), m_editor(editor) {}
	IndigoSequence *editor() const { return m_editor; }

	QWidget *widget() override { return m_editor; }
	QString generateScript() override;
	double totalExposure() override;
	int itemCount() override;
	int activeItemCount() override;
	int activeToItemIndex(int step) override;
	void setItemState(int index, int state) override;
	void setItemIteration(int index, int iteration) override;
	void scrollToItem(int index) override;
	void loadScript(const QString &text) override;
	void enable(bool enabled) override;
	void setSequenceIdle() override;

private:
	QPointer<IndigoSequence> m_editor;
};

#endif
