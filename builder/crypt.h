// Traditional ZIP encryption for the builder: the password from a file
// (for AES entries as well, builder/aes_writer.h),
// encryption headers from the system's random source (builder/system.h),
// and the cipher both ways (--verify decrypts what it checks).
#pragma once

#include <string>

#include "builder/bytes.h"

enum : size_t { MAX_PASSWORD_LENGTH = 254 };   // what the stub's password box takes

// The password on the first line of `path`, without its line end. Throws
// BuildError ("PATH: reason") for a file that cannot be read, an empty
// password, one longer than MAX_PASSWORD_LENGTH characters, more than one
// line, or a control character. With `asciiOnly` (the traditional method)
// any character beyond ASCII is refused too: the Windows stub reads the
// typed password in the user's ANSI code page for it, which differs from
// machine to machine. Otherwise (AES entries, which hash the password's
// UTF-8 bytes) it must be valid UTF-8.
std::string ReadPasswordFile(const std::string& path, bool asciiOnly);

// The 12-byte encryption header followed by `data`, all encrypted with
// `password`. The header is 11 random bytes and `checkByte`, which the stub
// compares after decrypting the header (the high byte of the CRC for an
// entry without data descriptor).
Bytes Encrypt(const Bytes& data, const std::string& password, uint8_t checkByte);

// Decrypts `data` (header and data) in place with `password`; false when
// the header's last byte is not `checkByte` (a wrong password).
bool Decrypt(Bytes& data, const std::string& password, uint8_t checkByte);
