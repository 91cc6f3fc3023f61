// Random editor states for round trips: every action of the catalogue, values
// full of quotes, backslashes, braces, comment markers, control and non-ASCII
// characters, and the calls a JavaScript engine should see for them.
#ifndef ZEL_TEST_RANDOM_EDITOR_H
#define ZEL_TEST_RANDOM_EDITOR_H

#include "sequence_item_model.h"
#include "sequence_test_editor.h"

#include <QDateTime>
#include <QJsonArray>
#include <algorithm>
#include <random>

const QString &piece(int i);
int piece_count();

class editor_generator {
public:
	explicit editor_generator(unsigned seed) : m_rng(seed) {}

	int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
	// Loops repeat at most max_count times (0: any count of the catalogue range).
	int max_count = 0;

	// Text as an editor holds it after reading: no white space at the ends.
	QString text() {
		QString t;
		const int n = below(8);
		for (int i = 0; i < n; i++)
			t += piece(below(piece_count()));
		return t.trimmed();
	}

	QVariant value_for(const QString &action, int index, int kind) {
		const SequenceItemModel &m = SequenceItemModel::instance();
		const auto range = m.numericRange(action, index);
		switch (kind) {
		case SequenceParameterType::Integer:
			if (action == "repeat" && max_count > 0)
				return 1 + below(max_count);
			return (int)range.first + below((int)std::min(range.second - range.first, 1e6) + 1);
		case SequenceParameterType::Number: return range.first + below((int)((range.second - range.first) * 1000) + 1) / 1000.0;
		case SequenceParameterType::Boolean: return below(2) == 1;
		case SequenceParameterType::Hours:
		case SequenceParameterType::Degrees: {
			const int s = below(2 * 360 * 3600) - 360 * 3600;
			const int a = std::abs(s);
			return (a / 3600 + (a / 60 % 60) / 60.0 + (a % 60) / 3600.0) * (s < 0 ? -1 : 1);
		}
		case SequenceParameterType::DateTime:
			return QDateTime::fromSecsSinceEpoch(below(2000000000), Qt::UTC).toString("yyyy-MM-dd hh:mm:ss");
		default: return text();
		}
	}

	test_item item(const QString &action) {
		test_item it = make_item(action);
		const SequenceAction &a = SequenceItemModel::instance().actions()[action];
		for (auto p = a.parameters.constBegin(); p != a.parameters.constEnd(); ++p)
			it.set_value(p.key(), value_for(action, p.key(), p->type));
		it.omitted = below(5) == 0;
		return it;
	}

	test_editor editor() {
		const QStringList actions = SequenceItemModel::instance().actions().keys();
		test_editor e;
		e.name = text();
		const int n = below(12);
		for (int i = 0; i < n; i++) {
			test_item it = item(actions[below(actions.size())]);
			if (it.action == "repeat") {
				const int children = below(4);
				for (int c = 0; c < children; c++) {
					QString action;
					do
						action = actions[below(actions.size())];
					while (action == "repeat");
					test_item child = item(action);
					child.omitted = child.omitted || it.omitted;	// omission reaches the nested items
					it.children << child;
				}
			}
			e.items << it;
		}
		return e;
	}

private:
	std::mt19937 m_rng;
};

// The calls, each [method, arguments...], that the sequence text of e makes on its
// Sequence object: with run_loops each loop body once per count, else once
// followed by ["end"].
QJsonArray expected_calls(const test_editor &e, bool run_loops);

#endif
