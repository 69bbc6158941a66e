// Extracting one entry: the file is created first, so every entry that gets
// this far leaves a file behind; the data are copied (stored) or decoded
// (deflated) and written a piece at a time as they come; the file gets its recorded
// date and time and is closed before its CRC is compared, so a damaged entry
// stays on disk complete for the user to look at.
#include "output/extract_entry.h"

#include "archive/byte_source.h"
#include "decode/code_tables.h"
#include "decode/inflate.h"
#include "output/output_paths.h"
#include "output/output_sink.h"
#include "platform/system_text.h"
#include "startup/command_line.h"
#include "startup/error_trap.h"
#include "startup/run_log.h"
#include "startup/message_table.h"
#include "startup/stub_record.h"
#include "ui/progress.h"

enum : uint16_t { METHOD_STORED = 0, METHOD_DEFLATED = 8 };

static void CreateOutputFile() {
    lstrcpyA(sfx.outputName, sfx.entryName);
    if (sfx.outputFile != 0 && sfx.outputFile != HFILE_ERROR) return;  // created new by ConfirmOverwrite
    sfx.outputFile = CreateFileUtf8(sfx.outputName);
    if (sfx.outputFile == HFILE_ERROR) FatalNameError(MSG_CANT_CREATE_FILE, sfx.outputName);
}

void CheckWrite(UINT written, UINT asked) {
    if (written == (UINT)HFILE_ERROR || written != asked) FatalNameError(MSG_ERROR_WRITING, sfx.outputName);
    if (CheckUserAbort()) SilentAbort();
}

void RefreshMeter(bool onlyWhenMoved) {
    if (!sfx.meterVisible) return;
    uint32_t total = RecordTotalSize();
    uint32_t position;
    if (total >= 100) position = sfx.bytesDone / (total / 100);
    else if (total > 0) position = sfx.bytesDone * 100u / total;
    else position = 100;  // nothing to unzip but empty files
    // A repaint that would show the position already shown is left out,
    // which on a large archive saves thousands of them.
    if (onlyWhenMoved && position + 1 == sfx.meterShownPlusOne) return;
    sfx.meterShownPlusOne = position + 1;
    SetMeterPosition(position & 0xFFFF);
}

// Writes a stored entry's bytes straight from the input buffer.
static void CopyStoredData() {
    for (int got; (got = RefillInput()) > 0;) WriteOutput(sfx.inputBuffer, (size_t)got);
}

static bool RefillFromEntry(Inflater* z) {
    int got = RefillInput();
    if (got <= 0) return false;
    z->next = sfx.inputBuffer;
    z->end = sfx.inputBuffer + got;
    return true;
}

static void DrainToFile(Inflater*, const uint8_t* data, size_t count) { WriteOutput(data, count); }

// Decodes a deflated entry into its file; returns an InflateResult.
static int DecodeDeflatedData() {
    Inflater z = {};
    z.next = z.end = sfx.inputBuffer;
    z.refill = RefillFromEntry;
    z.area = sfx.window;
    z.areaSize = DECODE_AREA_SIZE;
    z.drain = DrainToFile;
    z.tables = sfx.decodeTables;
    return InflateStream(&z);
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
    bool testing = HasSwitch(SWITCH_TEST);
    LogLine(GetMessageText(testing ? MSG_TESTING : MSG_UNZIPPING_TO), sfx.entryName);
    if (!testing) CreateOutputFile();

    int decoded = INFLATE_OK;
    if (sfx.localHeader.compressedSize != 0) {
        if (sfx.localHeader.method == METHOD_STORED) {
            ShowUnzippingStatus();
            CopyStoredData();
        } else if (sfx.localHeader.method == METHOD_DEFLATED) {
            // A damaged stream leaves short or wrong output, which the CRC
            // comparison below names; the file stays for the user to see.
            ShowUnzippingStatus();
            decoded = DecodeDeflatedData();
        } else {
            FatalError(GetMessageText(MSG_UNSUPPORTED_METHOD));
        }
    }
    sfx.filesUnzipped++;

    if (!testing) {
        SetOutputFileTime();
        // A system that writes behind may report a failed write only now.
        bool closed = _lclose(sfx.outputFile) != HFILE_ERROR;
        sfx.outputFile = 0;
        if (!closed) FatalNameError(MSG_ERROR_WRITING, sfx.outputName);
    }

    uint32_t crc = ~sfx.crcRegister;
    if (crc != sfx.localHeader.crc) {
        wsprintfA(sfx.messageBuffer, GetMessageText(MSG_BAD_CRC), ShownName(sfx.outputName), crc,
                  sfx.localHeader.crc);
        FatalError(sfx.messageBuffer);
    }
    // A stream that went wrong only after its last byte still is damaged.
    if (decoded != INFLATE_OK) FatalError(GetMessageText(MSG_ARCHIVE_DAMAGED));
}
