// The command-line options AUTO and NOAUTO. Unattended mode arrives with the
// extraction run; until then the options are read but change nothing.
#include "startup/command_line.h"

void ApplyCommandLine(char* arguments) { (void)arguments; }
