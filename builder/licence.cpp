// The licence text of --license: read, checked and laid out the way the
// stub reads it (startup/self_check.cpp), with the line ends its text box
// wants.
#include "builder/licence.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "builder/files.h"
#include "core/sfx_context.h"
#include "archive/entry_name.h"

namespace {

[[noreturn]] void BadLicence(const std::string& path, const std::string& why) {
    std::cerr << "mksfx: --license " << path << ": " << why << "\n";
    std::exit(2);
}

// The text with every line end as CR LF: a CR LF pair, a CR or an LF alone.
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Bytes ReadLicenceBlock(const std::string& path) {
    Bytes bytes;
    try {
        bytes = ReadFile(path, "licence file");
    } catch (const BuildError& e) {
        std::string why = e.what();
        // ReadFile names the path first; it is named once here.
        if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
        BadLicence(path, why);
    }
    std::string text(bytes.begin(), bytes.end());
    size_t mark = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    text.erase(0, mark);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        BadLicence(path, text.empty() ? "the licence file is empty" : "the licence file holds only blanks");
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F)
            BadLicence(path, "the licence holds a control character (byte " + std::to_string(c) + " at offset " +
                                 std::to_string(i + mark) + "); only tabs and line ends are taken");
    }
    if (!IsStrictUtf8((const BYTE*)text.data(), (unsigned)text.size()))
        BadLicence(path, "the licence is not text in UTF-8");
    text = WithCrLf(text);
    if (text.size() > LICENCE_TEXT_LIMIT)
        BadLicence(path, "the licence takes " + std::to_string(text.size()) +
                             " bytes with CR LF line ends; at most " + std::to_string(LICENCE_TEXT_LIMIT) +
                             " are allowed");
    Bytes block(text.begin(), text.end());
    Append32(block, (uint32_t)text.size());
    return block;
}

std::string DescribeLicence(const Bytes& stored) {
    std::string text(stored.begin(), stored.end());
    // The first line that is not blank, without its indentation.
    size_t start = std::min(text.find_first_not_of(" \t\r\n"), text.size());
    std::string first = text.substr(start, text.find("\r\n", start) - start);
    const size_t SHOWN = 60;
    if (first.size() > SHOWN) {
        size_t cut = SHOWN;
        while (cut > 0 && ((unsigned char)first[cut] & 0xC0) == 0x80) cut--;  // a whole character
        first = first.substr(0, cut) + "...";
    }
    return std::to_string(stored.size()) + " bytes, first line \"" + first + "\"";
}
