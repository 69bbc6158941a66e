// The output side: every piece of an entry, decoded or copied, is counted,
// checksummed and written as it comes, in one write.
#include "output/output_sink.h"

#include "decode/crc32.h"
#include "output/meter_position.h"
#include "output/output_paths.h"
#include "core/switches.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/progress.h"

// Checks the count a write returned against the count asked for, then gives
// the user a chance to abort.
static void CheckWrite(UINT written, UINT asked) {
    if (written == (UINT)HFILE_ERROR || written != asked) FatalNameError(MSG_ERROR_WRITING, sfx.names.outputName);
    if (CheckUserAbort()) SilentAbort();
}

void WriteOutput(const BYTE* data, size_t count) {
    sfx.output.bytesDone += (uint32_t)count;
    if (sfx.output.bytesDone - sfx.output.bytesAtLastUpdate >= 0x10000u) {
        sfx.output.bytesAtLastUpdate = sfx.output.bytesDone;
        RefreshMeter(true);
    }
    sfx.entry.crcRegister = UpdateCrc(sfx.entry.crcRegister, data, count);
    // A check (/test) has no file to write to.
    UINT written = HasSwitch(SWITCH_TEST) ? (UINT)count : _lwrite(sfx.entry.outputFile, (const char*)data, (UINT)count);
    CheckWrite(written, (UINT)count);
}
