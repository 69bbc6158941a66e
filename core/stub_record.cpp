// The stub record: its fields as the builder filled them in.
#include "core/stub_record.h"

static uint32_t RecordU32(unsigned offset) {
    return (uint32_t)sfxStubRecord[offset] | (uint32_t)sfxStubRecord[offset + 1] << 8 |
           (uint32_t)sfxStubRecord[offset + 2] << 16 | (uint32_t)sfxStubRecord[offset + 3] << 24;
}

uint32_t RecordStubCrc() { return RecordU32(RECORD_STUB_CRC); }
uint32_t RecordArchiveOffset() { return RecordU32(RECORD_ARCHIVE_OFFSET); }
uint32_t RecordConfigOffset() { return RecordU32(RECORD_CONFIG_OFFSET); }
uint32_t RecordEocdOffset() { return RecordU32(RECORD_EOCD_OFFSET); }
uint32_t RecordTotalSize() { return RecordU32(RECORD_TOTAL_SIZE); }
uint32_t RecordFlags() { return RecordU32(RECORD_FLAGS); }
uint32_t RecordHeaderCheck() { return RecordU32(RECORD_HEADER_CHECK); }
uint16_t RecordCompletionMarker() {
    return (uint16_t)(sfxStubRecord[RECORD_COMPLETION_MARKER] |
                      sfxStubRecord[RECORD_COMPLETION_MARKER + 1] << 8);
}

// The stub holds only the tails of the signatures; "P" is put in front of
// them here.
void AssembleSignatures() {
    for (int i = 0; i < SIG_COUNT; i++) {
        sfx.input.signatures[i][0] = 'P';
        for (int k = 0; k < 3; k++) sfx.input.signatures[i][k + 1] = (BYTE)ZIP_SIGNATURE_TAILS[i][k];
    }
}
