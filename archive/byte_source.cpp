// The byte source of the decoder and of the stored copy.
//
// Bytes come from inputBuffer, refilled 2048 at a time from the entry's data
// in the archive; in memory mode the caller points inputNext at a packed
// stream and sets inputCount to its length, so no refill happens.
#include "archive/byte_source.h"

int NextByte(uint16_t* cell) {
    if (sfx.inputCount-- == 0) {
        if (RefillInput() == 0) return 0;
    }
    *cell = *sfx.inputNext++;
    return 8;
}
