// What a whole extraction run in the test process needs before its first
// entry, as start-up provides it: the decoder's and the input's buffers,
// the CRC table, the ZIP signatures, message boxes that only report, and
// the message table (unpacked under a trap of its own, which is then put
// back). Shared by the in-process run tests and the extraction fuzz target.
#pragma once

#include <stdlib.h>

#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/stub_record.h"
#include "decode/code_tables.h"
#include "decode/crc32.h"
#include "platform/posix/posix_layer.h"

inline void PrepareInProcessRuns() {
    sfx.decoder.window = (BYTE*)calloc(1, DECODE_AREA_ALLOCATION);
    sfx.input.inputBuffer = (BYTE*)calloc(1, INPUT_PIECE_SIZE);
    sfx.decoder.decodeTables = (InflateTables*)calloc(1, sizeof(InflateTables));
    sfx.report.messageBuffer = (char*)calloc(1, MESSAGE_BUFFER_SIZE);
    BuildCrcTable();
    AssembleSignatures();
    SetQuietMessageBoxesForTesting(true);
    ErrorTrap saved = sfx.report.errorTrap;
    if (ARM_ERROR_TRAP() == 0) UnpackMessageTable();
    sfx.report.errorTrap = saved;
}
