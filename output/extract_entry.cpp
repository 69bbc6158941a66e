// Extracting one entry: the data are copied (stored) or decoded (deflated)
// and written a piece at a time as they come into the file the walker
// opened (output_file.h); the file gets its recorded date and time and its
// name only when its CRC matches.
#include "output/extract_entry.h"

#include "archive/byte_source.h"
#include "archive/walker.h"
#include "core/zip_format.h"
#include "decode/code_tables.h"
#include "decode/inflate.h"
#include "output/lzma_entry.h"
#include "output/output_file.h"
#include "output/output_paths.h"
#include "output/output_sink.h"
#include "platform/system_text.h"
#include "core/switches.h"
#include "core/error_trap.h"
#include "core/run_log.h"
#include "core/message_table.h"
#include "core/progress.h"

// Writes a stored entry's bytes straight from the input buffer.
static void CopyStoredData() {
    for (int got; (got = RefillInput()) > 0;) WriteOutput(sfx.input.inputBuffer, (size_t)got);
}

static bool RefillFromEntry(Inflater* z) {
    int got = RefillInput();
    if (got <= 0) return false;
    z->next = sfx.input.inputBuffer;
    z->end = sfx.input.inputBuffer + got;
    return true;
}

static void DrainToFile(Inflater*, const uint8_t* data, size_t count) { WriteOutput(data, count); }

// Decodes a deflated entry into its file; returns an InflateResult.
static int DecodeDeflatedData() {
    Inflater z = {};
    z.next = z.end = sfx.input.inputBuffer;
    z.refill = RefillFromEntry;
    z.area = sfx.decoder.window;
    z.areaSize = DECODE_AREA_SIZE;
    z.drain = DrainToFile;
    z.tables = sfx.decoder.decodeTables;
    return InflateStream(&z);
}

void ExtractEntry() {
    sfx.entry.crcRegister = 0xFFFFFFFFu;
    bool testing = HasSwitch(SWITCH_TEST);
    LogLine(GetMessageText(testing ? MSG_TESTING : MSG_UNZIPPING_TO), sfx.names.outputName);

    int decoded = INFLATE_OK;
    if (sfx.entry.localHeader.compressedSize != 0) {
        if (sfx.entry.localHeader.method == METHOD_STORED) {
            ShowUnzippingStatus();
            CopyStoredData();
        } else if (sfx.entry.localHeader.method == METHOD_DEFLATED) {
            ShowUnzippingStatus();
            decoded = DecodeDeflatedData();
        } else if (sfx.entry.localHeader.method == METHOD_LZMA) {
            ShowUnzippingStatus();
            decoded = DecodeLzmaData();
        } else {
            FatalError(GetMessageText(MSG_UNSUPPORTED_METHOD));
        }
    }
    sfx.output.filesUnzipped++;

    // An AES entry is written under a temporary name, which it loses
    // with its data when they are not what was encrypted.
    if (sfx.entry.aesStrength && !CheckAuthentication()) {
        if (!testing) AbandonOutputFile();
        FatalNameError(MSG_NOT_AUTHENTIC, sfx.names.outputName);
    }
    uint32_t crc = ~sfx.entry.crcRegister;
    // AE-2 stores no CRC: the authentication code stands for it.
    if (sfx.entry.aesVersion == AES_AE2) crc = sfx.entry.localHeader.crc;
    if (!testing) {
        // A stream that breaks off leaves a partial file, which goes; one
        // that decoded to its end but fails its CRC stays to be looked at.
        if (decoded != INFLATE_OK) AbandonOutputFile();
        else FinishOutputFile(crc == sfx.entry.localHeader.crc);
    }
    if (crc != sfx.entry.localHeader.crc) {
        wsprintfA(sfx.report.messageBuffer, GetMessageText(MSG_BAD_CRC), ShownName(sfx.names.outputName), crc,
                  sfx.entry.localHeader.crc);
        FatalError(sfx.report.messageBuffer);
    }
    // A stream that went wrong only after its last byte still is damaged.
    if (decoded != INFLATE_OK) FatalError(GetMessageText(MSG_ARCHIVE_DAMAGED));
}
