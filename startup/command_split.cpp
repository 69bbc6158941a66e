// Splitting the raw command line at process entry.
//
// The program name ends at the closing double quote when it is quoted, else
// at the first blank; everything after that one terminator is the argument
// string, blanks included.
#include "startup/startup.h"

char* SplitCommandLine(char* commandLine) {
    if (!commandLine || !*commandLine) return commandLine;
    char terminator = commandLine[0] == '"' ? '"' : ' ';
    char* scan = commandLine + 1;
    while (*scan && *scan != terminator) scan++;
    return *scan ? scan + 1 : scan;
}
