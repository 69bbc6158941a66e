// CRC-32 of the ZIP format: reflected polynomial 0xEDB88320, register preset
// to 0xFFFFFFFF, result complemented by the caller.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Builds the lookup tables and picks the carry-less multiply where the
// processor and the system allow it; start-up calls it once before any CRC
// is taken.
void BuildCrcTable();

// Advances a CRC register (not complemented) over `length` bytes.
uint32_t UpdateCrc(uint32_t reg, const uint8_t* data, size_t length);

// One step of the register over one byte; the decryption keys use it.
uint32_t UpdateCrcByte(uint32_t reg, uint8_t byte);

// For tests and benchmarks, after BuildCrcTable: false sends every CRC
// through the tables; true lets UpdateCrc fold with the carry-less multiply
// where it is available. Returns whether the folding path is now in use.
bool UseFoldedCrc(bool allowed);
