// The editor's items as sequence statements and text and back, and the ".js"
// files of the folder and disk buttons.
#include "indigo_sequence.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QTextStream>
#include <QVBoxLayout>

#include "indigo_sequence_item.h"
#include "sequence_arguments.h"
#include "sequence_item_model.h"

namespace {

// Every statement of a written script uses this variable name, the declaration included.
const QString OBJECT = QStringLiteral("sequence");

// Adds one argument per catalogued parameter of the action, read from the item by parameter index
// and rendered for that parameter's type. An action missing from the catalogue gives a statement
// with no arguments.
SequenceStatement statement_of(const IndigoSequenceItem *item, const QString &object) {
	SequenceStatement s;
	s.object = object;
	s.method = item->action();
	s.omitted = item->isOmitted();
	const auto &actions = SequenceItemModel::instance().actions();
	auto action = actions.constFind(item->action());
	if (action != actions.constEnd())
		for (auto p = action->parameters.constBegin(); p != action->parameters.constEnd(); ++p)
			s.args.append(renderArgument(item->parameterValue(p.key()), p->type));
	return s;
}

}  // namespace

// The order is fixed: the declaration first, then the items in list order, then start. For a name
// "M31", items A and repeat R holding B, that gives Sequence("M31"), A, R with body B, start. An
// empty name is left out, which gives new Sequence(). Only the children of a repeat go into its
// body, one level deep.
QList<SequenceStatement> IndigoSequence::buildStatements(const QString &object) const {
	QList<SequenceStatement> statements;
	SequenceStatement declaration;
	declaration.object = object;
	declaration.method = QStringLiteral("Sequence");
	const QString name = m_name->text().trimmed();
	if (!name.isEmpty())
		declaration.args.append(quoteArgument(name));
	statements.append(declaration);
	for (const IndigoSequenceItem *item : items()) {
		SequenceStatement s = statement_of(item, object);
		if (item->isRepeat())
			for (const IndigoSequenceItem *child : item->childItems())
				s.body.append(statement_of(child, object));
		statements.append(s);
	}
	SequenceStatement start;
	start.object = object;
	start.method = QStringLiteral("start");
	statements.append(start);
	return statements;
}

QString IndigoSequence::generateScript() const {
	IndigoSequenceParser parser;
	return parser.generate(buildStatements(OBJECT), 0);
}

QString IndigoSequence::unquoteArgument(const QString &argument) {
	return ::unquoteArgument(argument);
}

// Each item is removed through drop_item, and then the name is cleared.
void IndigoSequence::clearItems() {
	for (IndigoSequenceItem *item : items())
		drop_item(item);
	m_name->clear();
}

// An action missing from the catalogue gives a plain item with no values loaded. A known action
// gives a deferred item that shares its action's prototype. Argument i goes to parameter index i,
// and arguments beyond the catalogued count are ignored. A value the field does not hold as given
// adds its note.
IndigoSequenceItem *IndigoSequence::itemFromStatement(const SequenceStatement &s, QWidget *parent, QStringList *notes) {
	const auto &actions = SequenceItemModel::instance().actions();
	auto action = actions.constFind(s.method);
	if (action == actions.constEnd()) {
		IndigoSequenceItem *item = new IndigoSequenceItem(s.method, parent);
		item->setOmitted(s.omitted, true);
		return item;
	}
	// The reference creates the map entry on first use, so each action gets one prototype per
	// load, parented to the editor.
	IndigoSequenceItem *&prototype = m_prototypes[s.method];
	if (!prototype)
		prototype = IndigoSequenceItem::makePrototype(s.method, this);
	IndigoSequenceItem *item = new IndigoSequenceItem(s.method, parent, prototype);
	item->setOmitted(s.omitted, true);
	for (int i = 0; i < s.args.size() && i < action->parameters.size(); i++) {
		const int type = action->parameters.value(i).type;
		// A Boolean argument goes as written, so a text that is neither true nor false is noted.
		const QVariant value = type == SequenceParameterType::Boolean ? QVariant(s.args[i]) : QVariant(::unquoteArgument(s.args[i]));
		QString note;
		if (!item->loadParameterValue(i, value, &note) && notes)
			notes->append(note);
	}
	return item;
}

// The statements arrive already validated by loadScript. Sequence only sets the name and start
// adds no item.
void IndigoSequence::loadStatements(const QList<SequenceStatement> &statements, QStringList *notes) {
	// Built while the list is hidden: no widget is shown one by one, and the
	// list is laid out once when it shows again (at once, or with the editor).
	m_content->hide();
	clearItems();
	for (const SequenceStatement &s : statements) {
		if (s.method == QLatin1String("Sequence")) {
			if (!s.args.isEmpty())
				m_name->setText(::unquoteArgument(s.args.first()));
			continue;
		}
		if (s.method == QLatin1String("start"))
			continue;
		IndigoSequenceItem *item = itemFromStatement(s, m_content, notes);
		// Children are made with the nested frame as their parent, so adding them reparents
		// nothing. A Sequence or start statement inside the body is skipped.
		if (s.method == QLatin1String("repeat"))
			for (const SequenceStatement &inner : s.body)
				if (inner.method != QLatin1String("Sequence") && inner.method != QLatin1String("start"))
					item->addChildItem(itemFromStatement(inner, item->nestedParent(), notes));
		addItem(item);
	}
	// The prototypes serve this load only, and the next load makes them afresh.
	qDeleteAll(m_prototypes);
	m_prototypes.clear();
	m_content->show();
	m_placeholder->setVisible(items().isEmpty());
	scheduleVisibleEditors();
	update();
}

// The direct connection runs the lambda inside validate, which stops at its first error, so errors
// holds one message. On failure the current items are left as they were.
bool IndigoSequence::loadScript(const QString &text) {
	IndigoSequenceParser parser;
	QStringList errors;
	connect(&parser, &IndigoSequenceParser::validationError, &parser, [&errors](QString message) { errors.append(message); },
		Qt::DirectConnection);
	const QList<SequenceStatement> statements = parser.parse(text);
	if (!parser.validate(statements)) {
		QMessageBox::critical(this, tr("Validation Error"),
			tr("The sequence file contains the following errors:\n\n") + errors.join(QLatin1Char('\n')), QMessageBox::Ok);
		return false;
	}
	QStringList notes;
	// Values that do not fit are still loaded and only reported, so the load counts as a success.
	loadStatements(statements, &notes);
	if (!notes.isEmpty())
		QMessageBox::warning(this, tr("Sequence Values"),
			tr("Some values of the sequence do not fit their fields:\n\n") + notes.join(QLatin1Char('\n')), QMessageBox::Ok);
	return true;
}

void IndigoSequence::loadFromFile() {
	const QString path = QFileDialog::getOpenFileName(this, tr("Load Sequence"), QDir::homePath(),
		tr("JavaScript Files (*.js);;All Files (*)"));
	if (!path.isEmpty())
		loadFromPath(path);
}

// The file is read as UTF-8. When it cannot be opened, the user is shown the reason and nothing is
// loaded.
bool IndigoSequence::loadFromPath(const QString &path) {
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
		QMessageBox::critical(this, tr("Error"), tr("Could not open file: %1").arg(file.errorString()));
		return false;
	}
	QTextStream in(&file);
	in.setCodec("UTF-8");
	const QString text = in.readAll();
	file.close();
	return loadScript(text);
}

// A slash would name a directory, so "M31/Ha" is suggested as M31_Ha.js in the home directory. An
// empty name gives untitled_sequence.js.
void IndigoSequence::saveToFile() {
	QString name = m_name->text().trimmed();
	if (name.isEmpty())
		name = QStringLiteral("untitled_sequence");
	name.replace(QLatin1Char('/'), QLatin1Char('_'));
	const QString suggested = QDir::home().filePath(name + QStringLiteral(".js"));
	const QString path = QFileDialog::getSaveFileName(this, tr("Save Sequence"), suggested,
		tr("JavaScript Files (*.js);;All Files (*)"));
	if (!path.isEmpty())
		saveToPath(path);
}

// The text replaces the file whole only once it is all written, so a failed
// save never leaves a truncated sequence behind.
bool IndigoSequence::saveToPath(const QString &path) {
	const QString text = generateScript();
	QSaveFile file(path);
	if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
		QTextStream out(&file);
		out.setCodec("UTF-8");
		out << text;
		out.flush();
		if (file.commit())
			return true;
	}
	// Reached when the file cannot be opened or the commit fails, a failed write included. The
	// message shows QSaveFile's reason.
	QMessageBox::critical(this, tr("Error"), tr("Could not save file: %1").arg(file.errorString()));
	return false;
}
