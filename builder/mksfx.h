// The builder's run, from the command line to the exit status. The process
// entry of each build (builder/system_posix.cpp, builder/system_win32.cpp)
// calls it with the arguments in UTF-8.
#pragma once

int MksfxMain(int argc, char** argv);
