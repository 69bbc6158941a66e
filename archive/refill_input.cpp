// Refilling the input buffer from the entry's compressed data.
//
// The entry walk (reading the archive, decryption and disk changes) is built
// on top of this; until then only entries whose data lies in the current
// volume are read, and an entry with no data left yields nothing.
#include "archive/byte_source.h"
#include "startup/error_trap.h"

int RefillInput() {
    uint32_t remaining = sfx.localHeader.compressedSize;
    if (remaining == 0 || sfx.inputFile == 0 || sfx.decodingToMemory) {
        sfx.inputCount = 0;
        return 0;
    }
    UINT want = remaining < IO_BLOCK_SIZE ? remaining : IO_BLOCK_SIZE;
    UINT got = _lread(sfx.inputFile, sfx.inputBuffer, want);
    if (got != want) FatalIoError(2);
    sfx.localHeader.compressedSize -= got;
    sfx.inputNext = sfx.inputBuffer;
    sfx.inputCount = (int)got - 1;
    return (int)got;
}
