// Scripts carried as Qt resources (":/scripts/..."): the sequencer library.
#pragma once

#include <QByteArray>

// Registers the resources of this static library; call once before reading them.
// Safe to call more than once.
void zel_scripts_resources_init();

// The sequencer library text (UTF-8), as carried in ":/scripts/Sequencer.js";
// empty when the resource cannot be read.
QByteArray zel_sequencer_script();
