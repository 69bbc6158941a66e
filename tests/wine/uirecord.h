// Output records of the UI test programs (uidriver.exe, uiwatch.dll): one
// line per record, a kind, then key=value fields whose values are escaped
// (\\ \s for space \n \r \t \xHH) so that a line always splits on single
// spaces.  winetest.py reads them back.
#pragma once

#include <windows.h>
#include <stdio.h>

#include <string>

namespace uirecord {

inline std::string ToUtf8(const std::wstring &text)
{
  if (text.empty())
    return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], size, nullptr, nullptr);
  return out;
}

inline std::wstring FromUtf8(const std::string &text)
{
  if (text.empty())
    return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], size);
  return out;
}

// Escapes a field value so that it holds no blank and no line break.
inline std::string Escape(const std::wstring &value)
{
  std::string out;
  for (unsigned char c : ToUtf8(value)) {
    switch (c) {
    case '\\': out += "\\\\"; break;
    case ' ':  out += "\\s"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20 || c == 0x7f) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      } else {
        out += (char)c;
      }
    }
  }
  return out;
}

// One output line: a kind followed by key=value fields.
class Record {
public:
  explicit Record(const char *kind) : line_(kind) {}
  Record &Add(const char *key, const std::wstring &value)
  {
    line_ += ' ';
    line_ += key;
    line_ += '=';
    line_ += Escape(value);
    return *this;
  }
  Record &Add(const char *key, const std::string &ascii) { return Add(key, FromUtf8(ascii)); }
  Record &Add(const char *key, const char *ascii) { return Add(key, FromUtf8(ascii)); }
  Record &AddNumber(const char *key, unsigned long value, bool hex = false)
  {
    char text[24];
    snprintf(text, sizeof text, hex ? "0x%lx" : "%lu", value);
    return Add(key, text);
  }
  Record &AddRect(const char *key, const RECT &box)
  {
    char text[64];
    snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", box.left, box.top, box.right - box.left,
             box.bottom - box.top);
    return Add(key, text);
  }
  const std::string &Line() const { return line_; }
  void Print() const
  {
    fwrite(line_.data(), 1, line_.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
  }

private:
  std::string line_;
};

}  // namespace uirecord
