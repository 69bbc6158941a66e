// Little-endian fields, the byte order of ZIP records and of the data the
// CRC folds: one reader for the whole program, in the lowest folder that
// needs it.
#pragma once

#include <stdint.h>

// The little-endian field at `p`. Always inlined: a call costs the stub
// more bytes than the load it makes.
__attribute__((always_inline)) inline uint32_t ReadU16(const uint8_t* p) { return (uint32_t)(p[0] | p[1] << 8); }
__attribute__((always_inline)) inline uint32_t ReadU32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
