// AES encryption of 16-byte blocks with 128, 192 or 256-bit keys. Only the
// forward cipher: counter mode never decrypts a block. The expanded key is
// the caller's; nothing here reads a file or knows an archive.
//
// Two ways to the same blocks: the portable rounds, which look bytes up in
// one table of 256 words built on first use, and the processor's AES
// instructions where it has them, chosen at run time.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The longest key has 14 rounds, 15 round keys of four words.
struct AesKey {
    unsigned rounds;     // 10, 12 or 14
    uint32_t words[60];  // round keys, each word its four bytes in memory order
};

// Expands `key` (`length` 16, 24 or 32 bytes) into `expanded`. The first
// call builds the table and asks the processor; a program with threads
// calls UseAesInstructions once before they start.
void AesSetKey(AesKey* expanded, const uint8_t* key, unsigned length);

// Encrypts `count` blocks of 16 bytes in place.
void AesEncryptBlocks(const AesKey* key, uint8_t* blocks, size_t count);

// XORs `count` whole blocks of `data` with the counter-mode keystream, the
// counter a 128-bit little-endian number incremented before each block and
// left at the last one taken. Returns false, touching nothing, without the processor's AES
// instructions or when built for size; the caller then takes its own way.
bool AesCounterXor(const AesKey* key, uint8_t* counter, uint8_t* data, size_t count);

// For tests and benchmarks: false sends every block through the portable
// rounds; true lets AesEncryptBlocks use the processor's instructions where
// they are available. Returns whether they are now in use.
bool UseAesInstructions(bool allowed);
