// Unpacks the message table once for tests that show or compare messages.
#pragma once

#include <cstdlib>

#include "decode/code_tables.h"
#include "core/message_table.h"
#include "trap_fixture.h"

inline void EnsureMessageTable() {
    if (sfx.report.messageTable) return;
    if (!sfx.decoder.window) sfx.decoder.window = (BYTE*)calloc(1, DECODE_AREA_ALLOCATION);
    if (!sfx.decoder.decodeTables) sfx.decoder.decodeTables = (InflateTables*)calloc(1, sizeof(InflateTables));
    if (!sfx.report.messageBuffer) sfx.report.messageBuffer = (char*)calloc(1, MESSAGE_BUFFER_SIZE);
    if (!UnpackMessageTable()) abort();
}
