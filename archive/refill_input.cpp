// Reading an entry's data: refills of the input buffer and passing over
// data that is not written, on one file or across the disks of a set.
//
// `compressedSize` of the current local header always holds what of the
// entry's data is still in the file; every byte read or passed over is
// taken off it. It counts as a signed number: nothing is read once it is
// zero or below.
#include "archive/byte_source.h"
#include "archive/disk_switch.h"
#include "decode/zip_aes.h"
#include "decode/zip_crypto.h"
#include "core/error_trap.h"

static int32_t RemainingData() { return (int32_t)sfx.entry.localHeader.compressedSize; }

// Reads up to `want` bytes of the entry's data into `out` (at least one
// unless the file is cut short, which ends the run).
static UINT ReadPiece(BYTE* out, UINT want) {
    UINT got = _lread(sfx.input.inputFile, out, want);
    bool failed = got == (UINT)HFILE_ERROR;
    if (!sfx.config.spanned || failed) {
        // A file cut short: what could be read is still written, and the
        // next refill, which gets nothing, ends the run.
        if (failed || got == 0) FatalIoError(IO_ENTRY_DATA);
    } else if (got < want) {
        // The data goes on on the next disk.
        AskForDisk(sfx.input.currentDisk + 1, sfx.config.volumesAreExe);
        if (got == 0) {
            got = _lread(sfx.input.inputFile, out, want);
            if (got == (UINT)HFILE_ERROR) FatalIoError(IO_ENTRY_DATA);
        }
    }
    sfx.entry.localHeader.compressedSize -= got;
    return got;
}

bool ReadEntryBytes(BYTE* out, unsigned count) {
    if (RemainingData() < (int32_t)count) return false;
    for (UINT got; count; out += got, count -= got) {
        got = ReadPiece(out, count);
        if (got == 0) return false;
    }
    return true;
}

int RefillInput() {
    int32_t remaining = RemainingData();
    if (remaining <= 0) return 0;
    UINT want = remaining < (int32_t)INPUT_PIECE_SIZE ? (UINT)remaining : INPUT_PIECE_SIZE;
    UINT got = ReadPiece(sfx.input.inputBuffer, want);
    if (sfx.entry.aesStrength) ZipAesDecrypt(&sfx.entry.aes, sfx.input.inputBuffer, got);
    else if (sfx.entry.entryEncrypted) DecryptBytes(&sfx.entry.keys, sfx.input.inputBuffer, got);
    return (int)got;
}

// How far the current volume goes on from here, up to `remaining` bytes:
// moves the file there and returns the step; -1 when the platform fails.
static int32_t MeasureAndPass(int32_t remaining) {
    LONG position = _llseek(sfx.input.inputFile, 0, FILE_CURRENT);
    LONG end = _llseek(sfx.input.inputFile, 0, FILE_END);
    if (position == HFILE_ERROR || end == HFILE_ERROR || end < position) return -1;
    if (end - position > remaining) {
        if (_llseek(sfx.input.inputFile, position + remaining, FILE_BEGIN) == HFILE_ERROR) return -1;
        return remaining;
    }
    return end - position;
}

int SkipEntryData() {
    int32_t remaining = RemainingData();
    if (remaining <= 0) return 0;
    int32_t step = MeasureAndPass(remaining);
    if (step < 0) FatalIoError(IO_ENTRY_DATA);
    if (step < remaining) {
        if (!sfx.config.spanned) FatalIoError(IO_ENTRY_DATA);
        AskForDisk(sfx.input.currentDisk + 1, sfx.config.volumesAreExe);
        if (step == 0) {
            step = MeasureAndPass(remaining);
            if (step < 0) FatalIoError(IO_ENTRY_DATA);
        }
    }
    sfx.entry.localHeader.compressedSize -= (uint32_t)step;
    return step;
}
