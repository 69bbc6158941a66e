// Where one changed byte would explain a CRC that does not match.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 is linear: the XOR of the stored and the computed CRC of a range
// depends only on the change, not on the data. For a change of a single
// byte it is that byte's difference carried through the zero bytes behind
// it, so stepping the difference back one byte at a time finds the one
// position where it becomes a single table entry. Returns true and sets
// *offset (counted from the range's start) when a change of exactly one
// byte of a `length`-byte range explains the difference; a change of more
// bytes is taken for one only by chance (about length / 2^24).
bool LocateChangedByte(uint32_t storedCrc, uint32_t computedCrc, size_t length, size_t* offset);
