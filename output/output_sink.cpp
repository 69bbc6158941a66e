// The output side's buffer: memory mode for the built-in packed data, file
// mode for entries (counted, checksummed and written 2048 bytes at a time).
#include "output/output_sink.h"

#include "decode/crc32.h"
#include "output/extract_entry.h"

void BeginMemoryOutput(BYTE* block, unsigned size) {
    sfx.outputPointer = block;
    sfx.outputLimit = block + size;
    sfx.outputCount = 0;
    sfx.decodingToMemory = true;
}

void EndMemoryOutput() {
    sfx.decodingToMemory = false;
    sfx.outputLimit = nullptr;
    sfx.inputNext = nullptr;
    sfx.inputCount = 0;
}

void FlushOutput() {
    if (sfx.decodingToMemory) {
        sfx.outputCount = 0;
        return;
    }
    sfx.bytesDone += sfx.outputCount;
    if (sfx.bytesDone - sfx.bytesAtLastUpdate >= 0x10000u) {
        sfx.bytesAtLastUpdate = sfx.bytesDone;
        RefreshMeter();
    }
    sfx.crcRegister = UpdateCrc(sfx.crcRegister, sfx.outputBuffer, sfx.outputCount);
    CheckWrite(_lwrite(sfx.outputFile, (const char*)sfx.outputBuffer, sfx.outputCount));
    sfx.outputPointer = sfx.outputBuffer;
    sfx.outputCount = 0;
}
