// CRC-32 of the ZIP format: reflected polynomial 0xEDB88320, register preset
// to 0xFFFFFFFF, result complemented by the caller.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Builds the lookup tables; start-up calls it once before any CRC is taken.
void BuildCrcTable();

// Advances a CRC register (not complemented) over `length` bytes.
uint32_t UpdateCrc(uint32_t reg, const uint8_t* data, size_t length);

// One step of the register over one byte; the decryption keys use it.
uint32_t UpdateCrcByte(uint32_t reg, uint8_t byte);
