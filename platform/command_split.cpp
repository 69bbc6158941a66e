// Splitting command lines: the program name from the argument string at
// process entry, and the argument string into words.
//
// The program name ends at the closing double quote when it is quoted, else
// at the first blank; everything after that one terminator is the argument
// string, blanks included.
//
// Words follow the rules Windows programs split their command line by, so
// that what a caller quoted comes back as the caller meant it: blanks
// (spaces, tabs) end a word outside quotes; a double quote opens or closes a
// quoted part; 2n backslashes and a quote stand for n backslashes, the
// quote opening or closing; 2n+1 backslashes and a quote for n backslashes
// and a literal quote; any other backslash is itself. UTF-8 needs no care:
// none of these bytes occurs inside a character.
#include "platform/command_split.h"

char* SplitCommandLine(char* commandLine) {
    if (!commandLine || !*commandLine) return commandLine;
    char terminator = commandLine[0] == '"' ? '"' : ' ';
    char* scan = commandLine + 1;
    while (*scan && *scan != terminator) scan++;
    return *scan ? scan + 1 : scan;
}

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char* SkipBlanks(char* p) {
    while (IsBlank(*p)) p++;
    return p;
}

// The word is decoded over its own text: what it gives out never overtakes
// what it has read, since a run of backslashes is counted before any of it
// is written.
char* TakeWord(char* p, char** word) {
    p = SkipBlanks(p);
    *word = p;
    char* out = p;
    bool inQuotes = false;
    while (*p && (inQuotes || !IsBlank(*p))) {
        if (*p == '"') {
            inQuotes = !inQuotes;
            p++;
            continue;
        }
        if (*p != '\\') {
            *out++ = *p++;
            continue;
        }
        unsigned run = 0;
        while (*p == '\\') run++, p++;
        // Before a quote, a pair stands for one backslash, and an odd one
        // left over makes the quote itself.
        bool quote = *p == '"';
        for (unsigned n = quote ? run / 2 : run; n; n--) *out++ = '\\';
        if (quote && (run & 1)) *out++ = *p++;
    }
    char* next = *p ? p + 1 : p;
    *out = 0;
    return SkipBlanks(next);
}
