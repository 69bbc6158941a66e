// The stub record and the configuration block: where the builder tells the
// stub where its archive lies and how to behave.
#pragma once

#include "core/header_check.h"
#include "core/sfx_context.h"

extern volatile BYTE sfxStubRecord[RECORD_SIZE];

// Read-only accessors of the record's fields.
uint32_t RecordStubCrc();
uint32_t RecordArchiveOffset();
uint32_t RecordConfigOffset();
uint32_t RecordEocdOffset();
uint32_t RecordTotalSize();
uint32_t RecordFlags();
uint16_t RecordCompletionMarker();
uint32_t RecordHeaderCheck();
inline bool HasFlag(uint32_t flag) { return (RecordFlags() & flag) != 0; }

// Writes "P" in front of the stored three-byte tails of the ZIP signatures.
void AssembleSignatures();
