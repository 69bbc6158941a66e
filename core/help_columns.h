// The switch help on a console.
#pragma once

// The switch help (message USAGE, whose lines are each switch and below
// it its description, indented by a tab, which lines up in a message box
// whatever its font) as two columns for a fixed-width console: each
// description on its switch's line, from column HELP_COLUMN, the lines
// ended as the system's text files end them. `out` takes twice the text's
// length and HELP_COLUMN bytes more.
void HelpAsColumns(const char* text, char* out);

// Two columns past the longest switch ("/?, -h, --help").
enum : int { HELP_COLUMN = 16 };
