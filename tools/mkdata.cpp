// mkdata: packs the self-extractor's texts and dialog templates.
//
// Usage: mkdata DATA_FOLDER OUTPUT.cpp OUTPUT.h
//
// Reads data/messages.txt, data/main_dialog.dlg, data/licence_dialog.dlg and
// data/password_dialog.dlg, builds the unpacked message block (53
// NUL-terminated UTF-8 texts followed by the main dialog template and the
// licence dialog template) and the password dialog template,
// deflates each into a raw stream (libdeflate, level 12), and writes them as C++
// arrays to OUTPUT.cpp; OUTPUT.h gets the MessageNumber enum, one MSG_ name per
// message and where the licence dialog's template lies. The output is
// generated: edit the files in data/ instead.
#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/message_limits.h"

namespace {

const int kMessageCount = MESSAGE_COUNT;
const size_t kMessageBlockSize = MESSAGE_BLOCK_SIZE;
const size_t kMainDialogCopy = MAIN_DIALOG_COPY_SIZE;
const size_t kPasswordBlockSize = PASSWORD_DIALOG_BLOCK_SIZE;

[[noreturn]] void Fail(const std::string& where, const std::string& why) {
    std::fprintf(stderr, "mkdata: %s: %s\n", where.c_str(), why.c_str());
    std::exit(1);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(path, "cannot open");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses a double-quoted string with escapes, starting at text[at] == '"'.
std::string ParseQuoted(const std::string& text, size_t& at, const std::string& where) {
    if (at >= text.size() || text[at] != '"') Fail(where, "expected a quoted string");
    std::string out;
    for (at++; at < text.size() && text[at] != '"'; at++) {
        unsigned char c = (unsigned char)text[at];
        if (c >= 0x80) Fail(where, "non-ASCII byte: write each byte of its UTF-8 as \\xNN");
        if (c != '\\') {
            out += (char)c;
            continue;
        }
        char e = text[++at];
        if (e == 'n') out += '\n';
        else if (e == 't') out += '\t';
        else if (e == '"' || e == '\\') out += e;
        else if (e == 'x') {
            out += (char)std::stoi(text.substr(at + 1, 2), nullptr, 16);
            at += 2;
        } else Fail(where, std::string("unknown escape \\") + e);
    }
    if (at >= text.size()) Fail(where, "unterminated string");
    at++;
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool IsBlankOrComment(const std::string& line) {
    size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#';
}

struct Messages {
    std::vector<std::string> texts = std::vector<std::string>(kMessageCount);
    std::vector<std::string> names = std::vector<std::string>(kMessageCount);  // empty: no message
};

bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The name after the number: capitals, digits and underscores, starting
// with a capital; it becomes MSG_<name>.
std::string ParseName(const std::string& line, size_t& at, const std::string& where) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos || line[at] < 'A' || line[at] > 'Z')
        Fail(where, "expected a name after the number");
    size_t start = at;
    while (at < line.size() && IsNameChar(line[at])) at++;
    std::string name = line.substr(start, at - start);
    // The header adds these two after the messages.
    if (name == "COUNT" || name == "MAIN_DIALOG") Fail(where, "the name " + name + " is taken");
    return name;
}

Messages ReadMessages(const std::string& path) {
    Messages messages;
    std::vector<bool> seen(kMessageCount);
    int lineNumber = 0;
    for (const std::string& line : Lines(ReadFile(path))) {
        lineNumber++;
        if (IsBlankOrComment(line)) continue;
        std::string where = path + ":" + std::to_string(lineNumber);
        size_t at = 0;
        int number = std::stoi(line, &at);
        if (number < 0 || number >= kMessageCount) Fail(where, "message number out of range");
        if (seen[number]) Fail(where, "message number given twice");
        seen[number] = true;
        std::string name = ParseName(line, at, where);
        for (const std::string& other : messages.names)
            if (other == name) Fail(where, "name " + name + " given twice");
        messages.names[number] = name;
        at = line.find_first_not_of(" \t", at);
        messages.texts[number] = ParseQuoted(line, at, where);
        at = line.find_first_not_of(" \t\r", at);
        if (at != std::string::npos) Fail(where, "text after the closing quote");
    }
    return messages;
}

// The message numbers by name, for GetMessageText.
void WriteNumbers(const std::string& path, const Messages& messages, size_t licenceOffset, size_t licenceSize) {
    std::ofstream out(path, std::ios::binary);
    out << "// Generated by tools/mkdata from data/messages.txt. Do not edit: edit that\n"
           "// file instead.\n"
           "//\n// The number of each message, by the name given to it there.\n"
           "#pragma once\n\n"
           "#include \"core/message_limits.h\"\n\n"
           "enum MessageNumber : int {\n";
    for (int n = 0; n < kMessageCount; n++)
        if (!messages.names[n].empty()) out << "    MSG_" << messages.names[n] << " = " << n << ",\n";
    out << "    MSG_COUNT = MESSAGE_COUNT,\n"
           "    MSG_MAIN_DIALOG = MESSAGE_COUNT,  // the main dialog template follows the texts\n"
           "};\n\n"
           "// The licence dialog's template lies behind the main dialog's, aligned.\n"
           "enum : unsigned {\n"
           "    LICENCE_DIALOG_OFFSET = " << licenceOffset << ",  // in the unpacked message table\n"
           "    LICENCE_DIALOG_SIZE = " << licenceSize << ",\n"
           "};\n";
    if (!out) Fail(path, "cannot write");
}

// Little-endian writers for the template.
void Put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutWide(std::vector<uint8_t>& out, const std::string& text) {
    for (unsigned char c : text) Put16(out, c);
    Put16(out, 0);
}
void AlignTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

struct Fields {
    std::vector<std::string> words;  // unquoted words and quoted strings, in order
};

Fields SplitFields(const std::string& line, const std::string& where) {
    Fields fields;
    size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string::npos) break;
        if (line[at] == '"') {
            fields.words.push_back("\"" + ParseQuoted(line, at, where));
        } else {
            size_t end = line.find_first_of(" \t\r", at);
            fields.words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return fields;
}

long Number(const std::string& word, const std::string& where) {
    try {
        return std::stol(word, nullptr, 0);
    } catch (...) {
        Fail(where, "expected a number, found '" + word + "'");
    }
}

std::string Text(const std::string& word, const std::string& where) {
    if (word.empty() || word[0] != '"') Fail(where, "expected a quoted string");
    return word.substr(1);
}

// Builds a classic dialog template (DLGTEMPLATE with DLGITEMTEMPLATEs).
std::vector<uint8_t> BuildTemplate(const std::string& path) {
    std::vector<uint8_t> header, items;
    int controls = 0, zeros = 0;
    bool haveDialog = false;
    int lineNumber = 0;
    for (const std::string& line : Lines(ReadFile(path))) {
        lineNumber++;
        if (IsBlankOrComment(line)) continue;
        std::string where = path + ":" + std::to_string(lineNumber);
        std::vector<std::string> w = SplitFields(line, where).words;
        if (w[0] == "dialog" && w.size() == 9) {
            Put32(header, (uint32_t)Number(w[1], where));
            Put32(header, 0);  // extended style
            Put16(header, 0);  // control count, patched below
            for (int i = 2; i <= 5; i++) Put16(header, (unsigned)Number(w[i], where));
            Put16(header, 0);  // no menu
            Put16(header, 0);  // standard dialog class
            PutWide(header, Text(w[8], where));
            Put16(header, (unsigned)Number(w[6], where));
            PutWide(header, Text(w[7], where));
            haveDialog = true;
        } else if (w[0] == "control" && w.size() == 9) {
            AlignTo4(items);
            Put32(items, (uint32_t)Number(w[7], where));
            Put32(items, 0);
            for (int i = 3; i <= 6; i++) Put16(items, (unsigned)Number(w[i], where));
            Put16(items, (unsigned)Number(w[1], where));
            const std::string& cls = w[2];
            if (cls == "button" || cls == "edit" || cls == "static") {
                Put16(items, 0xFFFF);
                Put16(items, cls == "button" ? 0x80 : cls == "edit" ? 0x81 : 0x82);
            } else {
                PutWide(items, Text(cls, where));
            }
            PutWide(items, Text(w[8], where));
            Put16(items, 0);  // no creation data
            controls++;
        } else if (w[0] == "zeros" && w.size() == 2) {
            zeros = (int)Number(w[1], where);
        } else {
            Fail(where, "expected 'dialog', 'control' or 'zeros' with their fields");
        }
    }
    if (!haveDialog) Fail(path, "no dialog line");
    header[8] = (uint8_t)controls;
    AlignTo4(header);
    std::vector<uint8_t> out = header;
    out.insert(out.end(), items.begin(), items.end());
    out.insert(out.end(), zeros, 0);
    return out;
}

// libdeflate's strongest level packs the texts tighter than zlib's level 9;
// the stub's decoder reads any raw deflate stream.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    if (!compressor) Fail("libdeflate", "out of memory");
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, data.size()));
    size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    if (size == 0) Fail("libdeflate", "deflate");
    out.resize(size);
    return out;
}

void WriteArray(std::ostream& out, const char* name, const std::vector<uint8_t>& bytes) {
    // Three zero bytes follow each stream: the decoder may peek at up to two
    // bytes beyond a stream's end, and they should come from the array.
    out << "const BYTE " << name << "[] = {";
    for (size_t i = 0; i < bytes.size() + 3; i++) {
        out << (i % 16 ? " " : "\n    ") << (i < bytes.size() ? (unsigned)bytes[i] : 0u) << ",";
    }
    out << "\n};\nconst unsigned " << name << "Length = " << bytes.size() << ";\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mkdata DATA_FOLDER OUTPUT.cpp OUTPUT.h\n");
        return 2;
    }
    std::string data = argv[1];
    Messages messages = ReadMessages(data + "/messages.txt");
    std::vector<uint8_t> mainDialog = BuildTemplate(data + "/main_dialog.dlg");
    std::vector<uint8_t> passwordDialog = BuildTemplate(data + "/password_dialog.dlg");
    std::vector<uint8_t> licenceDialog = BuildTemplate(data + "/licence_dialog.dlg");

    // The texts one after the other, each with its NUL; the stub finds them
    // by counting NULs.
    std::vector<uint8_t> block;
    for (const std::string& m : messages.texts) {
        if (m.find('\0') != std::string::npos) Fail("messages", "a text holds a NUL byte");
        block.insert(block.end(), m.begin(), m.end());
        block.push_back(0);
    }
    size_t textSize = block.size();
    block.insert(block.end(), mainDialog.begin(), mainDialog.end());
    // The licence template starts on a four-byte boundary of the block, so
    // that the dialog is made from the unpacked table as it lies (a
    // template's items are aligned from its start).
    while (block.size() % 4) block.push_back(0);
    size_t licenceOffset = block.size();
    block.insert(block.end(), licenceDialog.begin(), licenceDialog.end());

    if (block.size() > kMessageBlockSize - 2) Fail("messages", "texts and template exceed the block");
    if (textSize + kMainDialogCopy > kMessageBlockSize)
        Fail("messages", "the template copy would read past the block: shorten the texts");
    if (passwordDialog.size() > kPasswordBlockSize) Fail("password dialog", "template too large");

    std::ofstream out(argv[2], std::ios::binary);
    out << "// Generated by tools/mkdata from data/messages.txt, data/main_dialog.dlg,\n"
           "// data/licence_dialog.dlg and data/password_dialog.dlg. Do not edit: edit those\n"
           "// files instead.\n"
           "//\n// Unpacked: " << textSize << " bytes of texts, a " << mainDialog.size()
        << "-byte main dialog template,\n// a " << licenceDialog.size() << "-byte licence dialog template, a "
        << passwordDialog.size()
        << "-byte password dialog template.\n"
           "#include \"core/message_table.h\"\n\n";
    WriteArray(out, "kPackedMessages", Deflate(block));
    WriteArray(out, "kPackedPasswordDialog", Deflate(passwordDialog));
    if (!out) Fail(argv[2], "cannot write");
    WriteNumbers(argv[3], messages, licenceOffset, licenceDialog.size());
    return 0;
}
