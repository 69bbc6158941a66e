// What sfx.entry.outputFile is being written as: the output file and the
// close worker, which finishes it, both go by it.
#pragma once

#include "core/sfx_context.h"

enum OutputKind : BYTE {
    OUTPUT_NONE,       // no file open
    OUTPUT_NEW,        // a new file under the entry's name
    OUTPUT_REPLACING,  // a temporary file that will replace the entry's file
};
