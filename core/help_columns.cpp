// The switch help as two columns for a console (core/help_columns.h).
#include "core/help_columns.h"

#include "platform/system_text.h"

void HelpAsColumns(const char* text, char* out) {
    char* lineStart = out;
    for (; *text; text++) {
        if (*text != '\n') {
            *out++ = *text;
        } else if (text[1] == '\t') {
            // The description joins its switch's line.
            text++;
            while (out - lineStart < HELP_COLUMN) *out++ = ' ';
        } else {
            for (const char* end = kLineEnd; *end;) *out++ = *end++;
            lineStart = out;
        }
    }
    *out = 0;
}
