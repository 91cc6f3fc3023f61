// Plate solver: the records that cross between the solver engine and its window.
// SolverSolution and SolverHints are the solving core's own records.
#ifndef ZEL_SOLVER_RECORDS_H
#define ZEL_SOLVER_RECORDS_H

#include "indigo_solver_pipeline.h"

#include <QMetaType>
#include <QString>

Q_DECLARE_METATYPE(SolverSolution)

// One of the seven standard index files and the user's choices for it.
struct SolverIndex {
	QString id;
	QString label;
	QString label_with_size;
	float scale = 0;             // degrees
	bool wanted = false;         // the user wants the file installed
	bool installed = false;      // the file is present and readable
	bool used = false;           // the index takes part in solving
};

#endif
