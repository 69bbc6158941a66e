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
    if (written == (UINT)HFILE_ERROR || written != asked) FatalNameError(MSG_ERROR_WRITING, sfx.outputName);
    if (CheckUserAbort()) SilentAbort();
}

void WriteOutput(const BYTE* data, size_t count) {
    sfx.bytesDone += (uint32_t)count;
    if (sfx.bytesDone - sfx.bytesAtLastUpdate >= 0x10000u) {
        sfx.bytesAtLastUpdate = sfx.bytesDone;
        RefreshMeter(true);
    }
    sfx.crcRegister = UpdateCrc(sfx.crcRegister, data, count);
    // A check (/test) has no file to write to.
    UINT written = HasSwitch(SWITCH_TEST) ? (UINT)count : _lwrite(sfx.outputFile, (const char*)data, (UINT)count);
    CheckWrite(written, (UINT)count);
}
