#include "builder/names.h"

#include <cstring>

#include "archive/entry_name.h"
#include "output/unsafe_names.h"

std::string Shown(const std::string& path) {
    bool utf8 = IsStrictUtf8((const BYTE*)path.data(), (unsigned)path.size());
    std::string out;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F || (!utf8 && c > 0x7F)) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += (char)c;
        }
    }
    return out;
}

std::string NameProblem(const std::string& name) {
    if (!IsStrictUtf8((const BYTE*)name.data(), (unsigned)name.size())) return "the name is not valid UTF-8";
    for (unsigned char c : name) {
        if (c < 0x20) return "the name holds a control character, which Windows does not allow in names";
        if (std::strchr("<>:\"|?*", c))
            return std::string("the name holds '") + (char)c + "', which Windows does not allow in names";
        if (c == '\\') return "the name holds '\\', which the self-extractor takes for a folder separator";
    }
    if (name.find_first_not_of(". ") == std::string::npos)
        return "the name is only dots and blanks, which Windows shortens to another name";
    if (IsDeviceName(name.data(), name.data() + name.size())) return "the name is that of a Windows device";
    return "";
}
