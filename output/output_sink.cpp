// The output side: every piece of an entry, decoded or copied, is counted,
// checksummed and written as it comes, in one write.
#include "output/output_sink.h"

#include "decode/crc32.h"
#include "output/extract_entry.h"
#include "ui/progress.h"

void WriteOutput(const BYTE* data, size_t count) {
    sfx.bytesDone += (uint32_t)count;
    if (sfx.bytesDone - sfx.bytesAtLastUpdate >= 0x10000u) {
        sfx.bytesAtLastUpdate = sfx.bytesDone;
        RefreshMeter(true);
    }
    sfx.crcRegister = UpdateCrc(sfx.crcRegister, data, count);
    CheckWrite(_lwrite(sfx.outputFile, (const char*)data, (UINT)count), (UINT)count);
}
