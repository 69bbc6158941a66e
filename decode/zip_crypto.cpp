// Traditional ZIP decryption. Each byte c decrypts in two steps:
// plain = c XOR KeyStreamByte(), then UpdateKeys(plain). The keys are set
// up afresh from the password for every encrypted entry and advance through
// its 12-byte encryption header and then its data, across disk changes.
#include "decode/zip_crypto.h"

#include "archive/zip_format.h"
#include "decode/crc32.h"
#include "startup/error_trap.h"

void UpdateKeys(BYTE plain) {
    sfx.key0 = UpdateCrcByte(sfx.key0, plain);
    sfx.key1 = (sfx.key1 + (sfx.key0 & 0xFF)) * 134775813u + 1;
    sfx.key2 = UpdateCrcByte(sfx.key2, (BYTE)(sfx.key1 >> 24));
}

BYTE KeyStreamByte() {
    unsigned t = (sfx.key2 & 0xFFFF) | 2;
    return (BYTE)((t * (t ^ 1)) >> 8);
}

void InitKeys(const char* password) {
    sfx.key0 = 0x12345678;
    sfx.key1 = 0x23456789;
    sfx.key2 = 0x34567890;
    for (const char* p = password; *p; p++) UpdateKeys((BYTE)*p);
}

void DecryptBytes(BYTE* data, unsigned count) {
    // The keys live in registers for the whole block.
    uint32_t k0 = sfx.key0, k1 = sfx.key1, k2 = sfx.key2;
    for (unsigned i = 0; i < count; i++) {
        unsigned t = (k2 & 0xFFFF) | 2;
        BYTE plain = (BYTE)(data[i] ^ (BYTE)((t * (t ^ 1)) >> 8));
        data[i] = plain;
        k0 = UpdateCrcByte(k0, plain);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = UpdateCrcByte(k2, (BYTE)(k1 >> 24));
    }
    sfx.key0 = k0;
    sfx.key1 = k1;
    sfx.key2 = k2;
}

bool VerifyPassword(BYTE* header) {
    InitKeys(sfx.password);
    DecryptBytes(header, ENCRYPTION_HEADER_SIZE);
    BYTE expected = sfx.entryHasDescriptor ? (BYTE)(sfx.localHeader.modTime >> 8)
                                           : (BYTE)(sfx.localHeader.crc >> 24);
    return header[ENCRYPTION_HEADER_SIZE - 1] == expected;
}

bool CheckPassword() {
    if (!sfx.password) return false;
    BYTE header[ENCRYPTION_HEADER_SIZE];
    if (_lread(sfx.inputFile, header, ENCRYPTION_HEADER_SIZE) != ENCRYPTION_HEADER_SIZE)
        FatalIoError(IO_ENCRYPTION_HEADER);
    sfx.localHeader.compressedSize -= ENCRYPTION_HEADER_SIZE;
    return VerifyPassword(header);
}
