// AES keys derived ahead (native build only; the Windows stub derives each
// entry's keys as it reaches the entry and builds none of this).
//
// Every AES entry has a salt of its own, so every one costs a key
// derivation (PBKDF2, 1,000 iterations), most of the time of an archive of
// small files. Once the password has opened the first AES entry, a worker
// thread reads the salts of the entries still to come (their local headers,
// found through the central directory, read with a file of its own) and
// derives their keys into a ring of 64, ahead of the walk. The walk takes
// an entry's keys from the ring when they were derived from exactly its
// salt, key strength and password; in every other case it derives them
// itself, as the stub does. When the keys it needs are still being
// derived, the main thread derives a later entry's meanwhile, so that both
// processors stay busy.
#pragma once

#include "core/sfx_context.h"
#include "decode/zip_aes.h"

#ifdef SFX_KEYS_AHEAD

// ZipAesBegin for the current entry (sfx.entry), whose salt the walker has
// just read: with the keys from the ring when they are there.
void BeginAesEntryKeys(ZipAesState* state, const char* password, unsigned strength, const BYTE* salt,
                       BYTE* verifier);

// The current AES entry's verifier matched: the password is good, and the
// worker starts (once a run, on a one-file archive).
void NoteAesPasswordGood();

// The end of a run, however it ends: stops and joins the worker and wipes
// what it derived. No thread is left running after it.
void EndKeysAhead();

// For tests: how many entries of the last run (or of this one, so far)
// took their keys from the ring, and whether a worker is there now.
unsigned KeysTakenAheadForTesting();
bool KeysWorkerRunningForTesting();

#else

inline void BeginAesEntryKeys(ZipAesState* state, const char* password, unsigned strength, const BYTE* salt,
                              BYTE* verifier) {
    ZipAesBegin(state, (const uint8_t*)password, (size_t)lstrlenA(password), strength, salt, verifier);
}
inline void NoteAesPasswordGood() {}
inline void EndKeysAhead() {}

#endif
