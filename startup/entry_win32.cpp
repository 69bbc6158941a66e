// Process entry of the Windows stub. The stub has no C runtime: the system
// starts it here, and it ends the process itself with the main sequence's
// result.
#include "platform/system_text.h"
#include "platform/command_split.h"
#include "startup/startup.h"

extern "C" __attribute__((stdcall, used)) void SfxEntry() {
    char* arguments = SplitCommandLine(GetCommandLineUtf8());
    ExitProcess((UINT)SfxMain((HINSTANCE)GetModuleHandleA(nullptr), arguments));
}
