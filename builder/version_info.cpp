// A VERSIONINFO resource is a tree of blocks, each
//   length (2 bytes, the block with its children), value length, type
//   (1: the value is text), the key in UTF-16 with its NUL, padding to 4,
//   the value, padding to 4, the children.
// The root "VS_VERSION_INFO" holds the 52-byte fixed part; its children are
// "StringFileInfo" with one table per language and code page ("040904B0":
// U.S. English, UTF-16) of key/value strings, and "VarFileInfo" with the
// "Translation" that names the same pair.
#include "builder/version_info.h"

#include <cstdio>

#include "archive/entry_name.h"
#include "platform/unicode_text.h"

namespace {

const char* const KEYS[] = {"CompanyName",     "FileDescription", "FileVersion",     "LegalCopyright",
                            "OriginalFilename", "ProductName",     "ProductVersion"};

const uint32_t FIXED_SIGNATURE = 0xFEEF04BD;
const uint32_t FIXED_STRUCT_VERSION = 0x00010000;
const uint32_t OS_NT_WINDOWS32 = 0x00040004;
const uint32_t FILE_TYPE_APP = 1;
const uint32_t LANGUAGE_EN_US = 0x0409, CODE_PAGE_UTF16 = 1200;
const size_t MAX_VALUE = 255;

void Pad4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}

void AppendWide(Bytes& b, const std::string& utf8) {
    std::vector<WCHAR> wide(utf8.size() + 1);
    Utf8ToWide(utf8.c_str(), wide.data(), (unsigned)wide.size());
    for (size_t i = 0; wide[i]; i++) Append16(b, wide[i]);
    Append16(b, 0);
}

// One block: its header and key, then `value` (counted in `valueLength`
// units: words for text, bytes otherwise), then its children.
Bytes Block(const std::string& key, const Bytes& value, uint32_t valueLength, bool text, const Bytes& children) {
    Bytes b(6, 0);
    AppendWide(b, key);
    Pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    if (!children.empty()) Pad4(b);
    b.insert(b.end(), children.begin(), children.end());
    Put16(b, 0, (uint32_t)b.size());
    Put16(b, 2, valueLength);
    Put16(b, 4, text ? 1 : 0);
    return b;
}

void AppendBlock(Bytes& to, const Bytes& block) {
    Pad4(to);
    to.insert(to.end(), block.begin(), block.end());
}

// "1.2.3.4" as two 32-bit halves; false unless it is one to four numbers
// of 0 to 65535 with dots between them.
bool ParseVersion(const std::string& text, uint32_t* high, uint32_t* low) {
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t n = 0, at = 0;
    for (;;) {
        size_t digits = 0;
        uint32_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
            value = value * 10 + (uint32_t)(text[at++] - '0');
            digits++;
        }
        if (digits == 0 || value > 0xFFFF || n == 4) return false;
        parts[n++] = value;
        if (at == text.size()) break;
        if (text[at++] != '.') return false;
    }
    *high = parts[0] << 16 | parts[1];
    *low = parts[2] << 16 | parts[3];
    return true;
}

const std::string* Find(const VersionFields& fields, const char* key) {
    for (const auto& f : fields)
        if (f.first == key) return &f.second;
    return nullptr;
}

std::string NarrowFrom(const Bytes& b, size_t at, size_t end, size_t* next) {
    std::vector<WCHAR> wide;
    while (at + 2 <= end && Get16(b, at) != 0) {
        wide.push_back((WCHAR)Get16(b, at));
        at += 2;
    }
    wide.push_back(0);
    *next = at + 2;
    std::string utf8(wide.size() * 3 + 1, '\0');
    WideToUtf8(wide.data(), &utf8[0], (unsigned)utf8.size());
    utf8.resize(utf8.find('\0'));
    return utf8;
}

// Walks the blocks in [at, end) and takes every string of a string table
// (the root is depth 0, StringFileInfo 1, its tables 2, their strings 3).
void Collect(const Bytes& b, size_t at, size_t end, int depth, VersionFields& out) {
    while (at + 6 <= end && depth < 4) {
        size_t length = Get16(b, at), valueLength = Get16(b, at + 2);
        bool text = Get16(b, at + 4) == 1;
        if (length < 6 || at + length > end) return;
        size_t after;
        std::string key = NarrowFrom(b, at + 6, at + length, &after);
        size_t value = AlignUp(after, 4);
        size_t valueBytes = text ? valueLength * 2 : valueLength;
        if (depth == 3 && text) {
            size_t ignored;
            out.emplace_back(key, valueLength ? NarrowFrom(b, value, at + length, &ignored) : std::string());
        } else if (depth < 3 && key != "VarFileInfo") {
            Collect(b, AlignUp(value + valueBytes, 4), at + length, depth + 1, out);
        }
        at = AlignUp(at + length, 4);
    }
}

}  // namespace

void AddVersionField(VersionFields& fields, const std::string& keyValue) {
    size_t equals = keyValue.find('=');
    if (equals == std::string::npos)
        throw OptionValueError("--version-info wants KEY=VALUE, not '" + keyValue + "'");
    std::string key = keyValue.substr(0, equals), value = keyValue.substr(equals + 1);
    const char* known = nullptr;
    std::string names;
    for (const char* k : KEYS) {
        if (key == k) known = k;
        names += std::string(names.empty() ? "" : ", ") + k;
    }
    if (!known) throw OptionValueError("--version-info: unknown key '" + key + "' (the keys are " + names + ")");
    if (!IsStrictUtf8((const BYTE*)value.data(), (unsigned)value.size()) || value.find('\0') != std::string::npos)
        throw OptionValueError("--version-info " + key + " is not text in UTF-8");
    if (WideLength(value.c_str()) > MAX_VALUE)
        throw OptionValueError("--version-info " + key + " is longer than " + std::to_string(MAX_VALUE) +
                               " characters");
    for (auto& f : fields)
        if (f.first == key) {
            f.second = value;
            return;
        }
    fields.emplace_back(key, value);
}

Bytes BuildVersionInfo(const VersionFields& fields) {
    uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
    if (const std::string* v = Find(fields, "FileVersion")) ParseVersion(*v, &fileHigh, &fileLow);
    if (const std::string* v = Find(fields, "ProductVersion")) ParseVersion(*v, &productHigh, &productLow);
    Bytes fixed;
    for (uint32_t v : {FIXED_SIGNATURE, FIXED_STRUCT_VERSION, fileHigh, fileLow, productHigh, productLow,
                       0x3Fu /* flags mask */, 0u /* flags */, OS_NT_WINDOWS32, FILE_TYPE_APP, 0u, 0u, 0u})
        Append32(fixed, v);

    Bytes strings;
    for (const char* key : KEYS) {
        const std::string* value = Find(fields, key);
        if (!value) continue;
        Bytes wide;
        AppendWide(wide, *value);
        AppendBlock(strings, Block(key, wide, (uint32_t)(wide.size() / 2), true, Bytes()));
    }
    char table[9];
    std::snprintf(table, sizeof table, "%04X%04X", LANGUAGE_EN_US, CODE_PAGE_UTF16);
    Bytes stringFileInfo = Block("StringFileInfo", Bytes(), 0, true, Block(table, Bytes(), 0, true, strings));
    Bytes translation;
    Append16(translation, LANGUAGE_EN_US);
    Append16(translation, CODE_PAGE_UTF16);
    Bytes varFileInfo = Block("VarFileInfo", Bytes(), 0, true, Block("Translation", translation, 4, false, Bytes()));

    Bytes children = stringFileInfo;
    AppendBlock(children, varFileInfo);
    return Block("VS_VERSION_INFO", fixed, (uint32_t)fixed.size(), false, children);
}

VersionFields ReadVersionStrings(const Bytes& resource) {
    VersionFields out;
    try {
        Collect(resource, 0, resource.size(), 0, out);
    } catch (const BuildError&) {
        out.clear();
    }
    return out;
}
