// Traditional ZIP decryption. Each byte c decrypts in two steps:
// plain = c XOR (the key stream's byte), then the keys take in plain. The
// keys are set up afresh from the password for every encrypted entry and
// advance through its 12-byte encryption header and then its data, across
// disk changes.
#include "decode/zip_crypto.h"

#include "decode/crc32.h"

static void UpdateKeys(ZipKeys* keys, uint8_t plain) {
    keys->key0 = UpdateCrcByte(keys->key0, plain);
    keys->key1 = (keys->key1 + (keys->key0 & 0xFF)) * 134775813u + 1;
    keys->key2 = UpdateCrcByte(keys->key2, (uint8_t)(keys->key1 >> 24));
}

void InitKeys(ZipKeys* keys, const char* password) {
    keys->key0 = 0x12345678;
    keys->key1 = 0x23456789;
    keys->key2 = 0x34567890;
    for (const char* p = password; *p; p++) UpdateKeys(keys, (uint8_t)*p);
}

void DecryptBytes(ZipKeys* keys, uint8_t* data, unsigned count) {
    // The keys live in registers for the whole block.
    uint32_t k0 = keys->key0, k1 = keys->key1, k2 = keys->key2;
    for (unsigned i = 0; i < count; i++) {
        unsigned t = (k2 & 0xFFFF) | 2;
        uint8_t plain = (uint8_t)(data[i] ^ (uint8_t)((t * (t ^ 1)) >> 8));
        data[i] = plain;
        k0 = UpdateCrcByte(k0, plain);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = UpdateCrcByte(k2, (uint8_t)(k1 >> 24));
    }
    keys->key0 = k0;
    keys->key1 = k1;
    keys->key2 = k2;
}

bool VerifyPassword(ZipKeys* keys, const char* password, uint8_t* header, unsigned size, uint8_t check) {
    InitKeys(keys, password);
    DecryptBytes(keys, header, size);
    return header[size - 1] == check;
}
