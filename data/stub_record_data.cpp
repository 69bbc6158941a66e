// The stub record: 58 bytes in the stub's initialised data that the builder
// finds by their magic and fills in (offsets, sizes, flags, CRC, completion
// marker, header check value). As built here it describes no archive: the
// completion marker is 0, so a bare stub says it is incomplete.
#include "core/stub_record.h"

// Volatile: the values are patched into the file after linking, so the
// compiler must never fold them into the code. The Windows stub only reads
// the record: it lives with the read-only data (the tests of the native
// build write theirs).
#ifdef _WIN32
__attribute__((section(".rdata$record")))
#endif
volatile BYTE sfxStubRecord[RECORD_SIZE] = {
    SFX_RECORD_MAGIC_BYTES,
};
