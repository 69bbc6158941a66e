// Splitting command lines by the rules Windows programs use.
#pragma once

// The argument string of a process's command line: what follows the
// program's name.
char* SplitCommandLine(char* commandLine);

// `p` past blanks.
char* SkipBlanks(char* p);

// Takes the word at `p` (blanks before it skipped), decodes it in place
// (a word is never longer than its text) and cuts it out with a NUL;
// returns where the text goes on, past blanks. At the end of the text the
// word is empty: a caller tells an empty word ("") from none by `*p`.
char* TakeWord(char* p, char** word);
