// Traditional ZIP encryption: three keys driven by the password and then by
// every plain byte, as the stub's decoder (decode/zip_crypto.cpp) runs them.
// The stub's decoder only decrypts; the round trips in the tests hold the
// two together.
#include "builder/crypt.h"

#include <algorithm>

#include "archive/entry_name.h"
#include "core/zip_format.h"
#include "builder/files.h"
#include "builder/system.h"
#include "decode/crc32.h"
#include "platform/unicode_text.h"

namespace {

struct Keys {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;

    explicit Keys(const std::string& password) {
        for (char c : password) Update((uint8_t)c);
    }
    void Update(uint8_t plain) {
        k0 = UpdateCrcByte(k0, plain);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = UpdateCrcByte(k2, (uint8_t)(k1 >> 24));
    }
    uint8_t Stream() const {
        uint32_t t = (k2 & 0xFFFF) | 2;
        return (uint8_t)((t * (t ^ 1)) >> 8);
    }
};

}  // namespace

std::string ReadPasswordFile(const std::string& path, bool asciiOnly) {
    Bytes bytes = ReadFile(path, "password file");
    std::string text(bytes.begin(), bytes.end());
    size_t end = text.find('\n');
    if (end != std::string::npos) {
        if (text.find_first_not_of("\r\n", end) != std::string::npos)
            throw BuildError(path + ": the password file holds more than one line");
        text.resize(end);
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    if (text.empty()) throw BuildError(path + ": the password file holds no password");
    for (unsigned char c : text) {
        if (asciiOnly && (c < 0x20 || c > 0x7E))
            throw BuildError(path + ": the password holds a character other than printable ASCII, which the "
                                    "Windows self-extractor reads differently from one code page to another");
        if (c < 0x20 || c == 0x7F)
            throw BuildError(path + ": the password holds a control character, which cannot be typed");
    }
    // An editor's byte order mark would silently become part of the password.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        throw BuildError(path + ": the password file starts with a byte order mark; save it as UTF-8 without one");
    if (!IsStrictUtf8((const BYTE*)text.data(), (unsigned)text.size()))
        throw BuildError(path + ": the password is not valid UTF-8, the encoding AES entries take it in");
    size_t length = WideLength(text.c_str());  // what the password box counts: UTF-16 units
    if (length > MAX_PASSWORD_LENGTH)
        throw BuildError(path + ": the password is " + std::to_string(length) + " characters long; at most " +
                         std::to_string(MAX_PASSWORD_LENGTH) + " can be typed into the self-extractor");
    return text;
}

Bytes Encrypt(const Bytes& data, const std::string& password, uint8_t checkByte) {
    Bytes out(ENCRYPTION_HEADER_SIZE + data.size());
    FillRandom(out.data(), ENCRYPTION_HEADER_SIZE - 1);
    out[ENCRYPTION_HEADER_SIZE - 1] = checkByte;
    std::copy(data.begin(), data.end(), out.begin() + ENCRYPTION_HEADER_SIZE);  // an empty file has no data()
    Keys keys(password);
    for (uint8_t& b : out) {
        uint8_t plain = b;
        b = plain ^ keys.Stream();
        keys.Update(plain);
    }
    return out;
}

bool Decrypt(Bytes& data, const std::string& password, uint8_t checkByte) {
    if (data.size() < ENCRYPTION_HEADER_SIZE) return false;
    Keys keys(password);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] ^= keys.Stream();
        keys.Update(data[i]);
        if (i == ENCRYPTION_HEADER_SIZE - 1 && data[i] != checkByte) return false;
    }
    return true;
}
