// Bounds-checked little-endian field access (over the ZIP format's reader,
// core/zip_format.h) and the error type of the builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/zip_format.h"

using Bytes = std::vector<uint8_t>;

// Why the builder refuses its input; main() prints it and exits non-zero.
struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A bad option value (a text too long, an unknown key, an icon file that is
// no icon): main() prints it and exits with the usage status, 2.
struct OptionValueError : BuildError {
    using BuildError::BuildError;
};

// Every refusal that one look at the inputs found ("PATH: reason" each,
// the first also the what()); main() prints one line for each.
struct BuildErrors : BuildError {
    std::vector<std::string> reasons;
    explicit BuildErrors(std::vector<std::string> all) : BuildError(all.at(0)), reasons(std::move(all)) {}
};

inline uint32_t Get16(const Bytes& b, size_t at) {
    if (at > b.size() || b.size() - at < 2) throw BuildError("field read past the end of the data");
    return ReadU16(b.data() + at);
}

inline uint32_t Get32(const Bytes& b, size_t at) {
    if (at > b.size() || b.size() - at < 4) throw BuildError("field read past the end of the data");
    return ReadU32(b.data() + at);
}

inline void Put16(Bytes& b, size_t at, uint32_t v) {
    b.at(at) = (uint8_t)v;
    b.at(at + 1) = (uint8_t)(v >> 8);
}

inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b.at(at + i) = (uint8_t)(v >> (8 * i));
}

inline void Append16(Bytes& b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

inline void Append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

inline void AppendRange(Bytes& b, const Bytes& from, size_t at, size_t n) {
    if (at > from.size() || from.size() - at < n) throw BuildError("range read past the end of the data");
    b.insert(b.end(), from.begin() + at, from.begin() + at + n);
}

inline uint64_t Get64(const Bytes& b, size_t at) {
    return Get32(b, at) | (uint64_t)Get32(b, at + 4) << 32;
}

inline bool HasBytes(const Bytes& b, size_t at, const char* text, size_t n) {
    if (at > b.size() || b.size() - at < n) return false;
    for (size_t i = 0; i < n; i++)
        if (b[at + i] != (uint8_t)text[i]) return false;
    return true;
}

// Whether the ZIP signature `which` lies at `at`.
inline bool HasSignature(const Bytes& b, size_t at, ZipSignature which) {
    return at <= b.size() && b.size() - at >= ZIP_SIGNATURE_SIZE && ReadU32(b.data() + at) == ZipSignatureValue(which);
}

// The four bytes of the ZIP signature `which`.
inline Bytes SignatureBytes(ZipSignature which) {
    Bytes b;
    Append32(b, ZipSignatureValue(which));
    return b;
}

inline uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}
