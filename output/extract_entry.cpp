// Extracting one entry: the file is created first, so every entry that gets
// this far leaves a file behind; the data are copied (stored) or decoded
// (deflated) through the 2048-byte output buffer; the file gets its recorded
// date and time and is closed before its CRC is compared, so a damaged entry
// stays on disk complete for the user to look at.
#include "output/extract_entry.h"

#include "archive/byte_source.h"
#include "decode/crc32.h"
#include "decode/inflate.h"
#include "output/output_sink.h"
#include "startup/error_trap.h"
#include "startup/message_table.h"
#include "startup/stub_record.h"
#include "ui/progress.h"

enum : uint16_t { METHOD_STORED = 0, METHOD_DEFLATED = 8 };

static void CreateOutputFile() {
    lstrcpyA(sfx.outputName, sfx.entryName);
    sfx.outputFile = _lcreat(sfx.outputName, 0);
    if (sfx.outputFile == HFILE_ERROR) {
        wsprintfA(sfx.messageBuffer, GetMessageText(MSG_CANT_CREATE_FILE), sfx.outputName);
        FatalError(sfx.messageBuffer);
    }
}

void CheckWrite(UINT written) {
    if (written == (UINT)HFILE_ERROR || written != sfx.outputCount) {
        wsprintfA(sfx.messageBuffer, GetMessageText(MSG_ERROR_WRITING), sfx.outputName);
        FatalError(sfx.messageBuffer);
    }
    if (CheckUserAbort()) SilentAbort();
}

void RefreshMeter() {
    if (!sfx.meterVisible) return;
    uint32_t total = RecordTotalSize();
    uint32_t position;
    if (total >= 100) position = sfx.bytesDone / (total / 100);
    else if (total > 0) position = sfx.bytesDone * 100u / total;
    else position = 100;  // nothing to unzip but empty files
    SetMeterPosition(position & 0xFFFF);
}

// Copies a stored entry's bytes through the output buffer.
static void CopyStoredData() {
    uint16_t cell = 0;
    while (NextByte(&cell)) {
        *sfx.outputPointer++ = (BYTE)cell;
        if (++sfx.outputCount == IO_BLOCK_SIZE) FlushOutput();
    }
}

// Each field of the DOS time and date is clamped on its own to a value the
// system accepts; a day that its month lacks is left alone.
static void ClampDosDateTime(uint16_t* date, uint16_t* time) {
    unsigned seconds = *time & 31, minutes = (*time >> 5) & 63, hours = *time >> 11;
    if (seconds > 29) seconds = 29;
    if (minutes > 59) minutes = 59;
    if (hours > 23) hours = 23;
    *time = (uint16_t)(hours << 11 | minutes << 5 | seconds);
    unsigned day = *date & 31, month = (*date >> 5) & 15, years = *date >> 9;
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    *date = (uint16_t)(years << 9 | month << 5 | day);
}

static void SetOutputFileTime() {
    uint16_t date = sfx.localHeader.modDate, time = sfx.localHeader.modTime;
    ClampDosDateTime(&date, &time);
    FILETIME local, utc;
    // A date that does not exist leaves the file with the time it was written.
    if (!DosDateTimeToFileTime(date, time, &local) || !LocalFileTimeToFileTime(&local, &utc)) return;
    HANDLE file = (HANDLE)(LONG_PTR)sfx.outputFile;
    SetFileTime(file, &utc, &utc, &utc);
}

void ExtractEntry() {
    sfx.crcRegister = 0xFFFFFFFFu;
    sfx.inputCount = 0;
    sfx.outputCount = 0;
    sfx.outputPointer = sfx.outputBuffer;
    CreateOutputFile();

    if (sfx.localHeader.compressedSize != 0) {
        if (sfx.localHeader.method == METHOD_STORED) {
            ShowUnzippingStatus();
            CopyStoredData();
        } else if (sfx.localHeader.method == METHOD_DEFLATED) {
            // A stream that stops early leaves short or wrong output, which
            // the CRC comparison below reports.
            ShowUnzippingStatus();
            InflateStream();
        } else {
            FatalError(GetMessageText(MSG_UNSUPPORTED_METHOD));
        }
    }
    sfx.filesUnzipped++;

    if (sfx.outputCount > 0) {
        sfx.crcRegister = UpdateCrc(sfx.crcRegister, sfx.outputBuffer, sfx.outputCount);
        CheckWrite(_lwrite(sfx.outputFile, (const char*)sfx.outputBuffer, sfx.outputCount));
    }
    SetOutputFileTime();
    // A system that writes behind may report a failed write only now.
    bool closed = _lclose(sfx.outputFile) != HFILE_ERROR;
    sfx.outputFile = 0;
    if (!closed) {
        wsprintfA(sfx.messageBuffer, GetMessageText(MSG_ERROR_WRITING), sfx.outputName);
        FatalError(sfx.messageBuffer);
    }

    uint32_t crc = ~sfx.crcRegister;
    if (crc != sfx.localHeader.crc) {
        wsprintfA(sfx.messageBuffer, GetMessageText(MSG_BAD_CRC), sfx.outputName, crc,
                  sfx.localHeader.crc);
        FatalError(sfx.messageBuffer);
    }
}
