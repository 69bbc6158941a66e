// CRC-32 for the stub check, every entry and the decryption keys.
//
// Eight tables of 256 entries, built at start-up, let the register advance
// over eight bytes per step ("slicing by eight"); table 0 is the classic
// byte-at-a-time table, and both paths give the same register value. The
// tables live in zero-initialised data, so they cost nothing in the file.
#include "decode/crc32.h"

static uint32_t crcTable[8][256];

void BuildCrcTable() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = crcTable[0][n];
        for (int t = 1; t < 8; t++) {
            c = crcTable[0][c & 0xFF] ^ (c >> 8);
            crcTable[t][n] = c;
        }
    }
}

uint32_t UpdateCrcByte(uint32_t reg, uint8_t byte) {
    return crcTable[0][(reg ^ byte) & 0xFF] ^ (reg >> 8);
}

static inline uint32_t Load32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint32_t UpdateCrc(uint32_t reg, const uint8_t* data, size_t length) {
    while (length >= 8) {
        uint32_t low = Load32(data) ^ reg;
        uint32_t high = Load32(data + 4);
        reg = crcTable[7][low & 0xFF] ^ crcTable[6][(low >> 8) & 0xFF] ^
              crcTable[5][(low >> 16) & 0xFF] ^ crcTable[4][low >> 24] ^
              crcTable[3][high & 0xFF] ^ crcTable[2][(high >> 8) & 0xFF] ^
              crcTable[1][(high >> 16) & 0xFF] ^ crcTable[0][high >> 24];
        data += 8;
        length -= 8;
    }
    while (length--) reg = crcTable[0][(reg ^ *data++) & 0xFF] ^ (reg >> 8);
    return reg;
}
