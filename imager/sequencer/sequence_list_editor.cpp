/*
 * Shows a sequence's statements as list rows, each with a run-state LED and an iteration count,
 * and converts between statements and script text through IndigoSequenceParser. Rows follow a
 * flattened order: each top-level statement, then the statements of its body. m_states and
 * m_iterations are indexed the same way, so rebuild must run whenever m_statements changes, as
 * setStatements does. loadScript drops the Sequence declaration and start call and installs the
 * rest; generateScript adds them back. enable and setSequenceIdle only emit signals, so with Qt's
 * automatic connection a call from another thread reaches the widget through the event loop.
 */
#include "sequence_list_editor.h"

#include <QIcon>

#include "indigo_client.h"

namespace {

// Indexed by state value 0 to 3; show_item uses the grey LED for any other value.
const char *const state_icons[] = { ":resource/led-grey.png", ":resource/led-green.png", ":resource/led-orange.png", ":resource/led-red.png" };

// Strips one pair of surrounding double quotes and undoes the \" and \' escapes that
// generateScript writes. For example, "\"M 31\"" becomes M 31. Unquoted text is only trimmed.
QString unquote(const QString &argument) {
	QString text = argument.trimmed();
	if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
		text = text.mid(1, text.size() - 2).replace("\\\"", "\"").replace("\\'", "'");
	return text;
}

}

SequenceListEditor::SequenceListEditor(QWidget *parent) : QListWidget(parent) {
	setMinimumWidth(300);
	connect(this, &SequenceListEditor::enableRequested, this, &SequenceListEditor::setEnabledState);
	connect(this, &SequenceListEditor::idleRequested, this, &SequenceListEditor::setIdle);
}

void SequenceListEditor::setStatements(const QString &name, const QList<SequenceStatement> &statements) {
	m_name = name;
	m_statements = statements;
	rebuild();
}

QList<const SequenceStatement *> SequenceListEditor::flattened() const {
	QList<const SequenceStatement *> list;
	for (const SequenceStatement &s : m_statements) {
		list.append(&s);
		// Only one level of body is listed; statements nested deeper get no row.
		for (const SequenceStatement &nested : s.body)
			list.append(&nested);
	}
	return list;
}

void SequenceListEditor::rebuild() {
	int count = flattened().size();
	// Every rebuild resets all rows to idle with iteration 0.
	m_states = QVector<int>(count, INDIGO_IDLE_STATE);
	m_iterations = QVector<int>(count, 0);
	clear();
	for (int i = 0; i < count; i++) {
		addItem(QString());
		show_item(i);
	}
}

void SequenceListEditor::show_item(int index) {
	QList<const SequenceStatement *> list = flattened();
	QListWidgetItem *row = item(index);
	if (!row || index >= list.size())
		return;
	const SequenceStatement *s = list[index];
	// Indentation is decided by comparing the statement by value with the top-level statements.
	bool nested = !m_statements.isEmpty() && !m_statements.contains(*s);
	QString text = QString("%1%2(%3)").arg(nested ? "    " : "", s->method, s->args.join(", "));
	if (s->omitted)
		text = "// " + text;
	// The iteration is shown only when positive, so 0 and the -1 default look the same.
	if (m_iterations[index] > 0)
		text += QString("    Iteration: %1").arg(m_iterations[index]);
	row->setText(text);
	int state = m_states[index];
	row->setIcon(QIcon(state_icons[state >= 0 && state <= 3 ? state : 0]));
}

int SequenceListEditor::itemState(int index) const {
	return index >= 0 && index < m_states.size() ? m_states[index] : -1;
}

int SequenceListEditor::itemIteration(int index) const {
	return index >= 0 && index < m_iterations.size() ? m_iterations[index] : -1;
}

// The statements are wrapped in a Sequence declaration and a start call. The name is quoted with
// its quotes and apostrophes escaped, and left out when blank. The object is set on copies, so
// m_statements is unchanged.
QString SequenceListEditor::generateScript() {
	QList<SequenceStatement> all;
	SequenceStatement declaration;
	declaration.object = "sequence";
	declaration.method = "Sequence";
	QString name = m_name.trimmed();
	if (!name.isEmpty())
		declaration.args << "\"" + QString(name).replace("\"", "\\\"").replace("'", "\\'") + "\"";
	all << declaration;
	for (SequenceStatement s : m_statements) {
		s.object = "sequence";
		for (SequenceStatement &nested : s.body)
			nested.object = "sequence";
		all << s;
	}
	SequenceStatement start;
	start.object = "sequence";
	start.method = "start";
	all << start;
	IndigoSequenceParser parser;
	return parser.generate(all, 0);
}

static double batch_exposure(const SequenceStatement &s) {
	if (s.omitted || s.method != "capture_batch" || s.args.size() < 2)
		return 0;
	return unquote(s.args[0]).toDouble() * unquote(s.args[1]).toDouble();
}

// A repeat body counts once per repeat. repeat("3") holding capture_batch(5, 120) adds 3 × 600 =
// 1800 s. An omitted repeat adds nothing from its body.
double SequenceListEditor::totalExposure() {
	double total = 0;
	for (const SequenceStatement &s : m_statements) {
		total += batch_exposure(s);
		if (s.method != "repeat" || s.omitted || s.args.isEmpty())
			continue;
		double inner = 0;
		for (const SequenceStatement &nested : s.body)
			inner += batch_exposure(nested);
		total += inner * unquote(s.args[0]).toDouble();
	}
	return total;
}

int SequenceListEditor::itemCount() {
	return flattened().size();
}

int SequenceListEditor::activeItemCount() {
	int count = 0;
	for (const SequenceStatement *s : flattened())
		count += s->omitted ? 0 : 1;
	return count;
}

// Maps a step counted over non-omitted rows to a row index. Rows [a, //b, c] give step 1 → 2.
// Returns -1 past the end.
int SequenceListEditor::activeToItemIndex(int step) {
	QList<const SequenceStatement *> list = flattened();
	for (int i = 0, active = 0; i < list.size(); i++) {
		if (list[i]->omitted)
			continue;
		if (active++ == step)
			return i;
	}
	return -1;
}

void SequenceListEditor::setItemState(int index, int state) {
	if (index < 0 || index >= m_states.size())
		return;
	m_states[index] = state;
	show_item(index);
}

void SequenceListEditor::setItemIteration(int index, int iteration) {
	if (index < 0 || index >= m_iterations.size())
		return;
	m_iterations[index] = iteration;
	show_item(index);
}

void SequenceListEditor::scrollToItem(int index) {
	if (QListWidgetItem *row = item(index))
		QListWidget::scrollToItem(row);
}

// On a validation failure the shown sequence stays as it was and only m_errors changes. The lambda
// fills errors only while this local parser exists, so the connection ends with it.
void SequenceListEditor::loadScript(const QString &text) {
	IndigoSequenceParser parser;
	QStringList errors;
	connect(&parser, &IndigoSequenceParser::validationError, [&errors](QString message) { errors << message; });
	QList<SequenceStatement> parsed = parser.parse(text);
	if (!parser.validate(parsed)) {
		m_errors = errors;
		return;
	}
	m_errors.clear();
	QString name;
	QList<SequenceStatement> items;
	// The name is taken from the last Sequence statement; every start call is dropped.
	for (const SequenceStatement &s : parsed) {
		if (s.method == "Sequence")
			name = s.args.isEmpty() ? QString() : unquote(s.args[0]);
		else if (s.method != "start")
			items << s;
	}
	setStatements(name, items);
}

void SequenceListEditor::setEnabledState(bool enabled) {
	m_enabled = enabled;
	setEnabled(enabled);
}

// Resets states only; iteration counts stay on the rows.
void SequenceListEditor::setIdle() {
	for (int i = 0; i < m_states.size(); i++)
		setItemState(i, INDIGO_IDLE_STATE);
}
