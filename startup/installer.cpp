// Installer mode. The program to run is looked for in the Unzip-to folder
// only: its name passes the same checks as an entry name (nothing absolute,
// no "..", no device), and it is started by its full path, so no search of
// the system's folders or of the PATH can put another program in its place.
#include "startup/installer.h"

#include "output/output_paths.h"
#include "platform/programs.h"
#include "platform/system_text.h"
#include "startup/command_line.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/run_log.h"

void UseTemporaryFolder() {
    if (!MakeTemporaryFolder(sfx.targetFolder, PATH_BUFFER_SIZE)) FatalNameError(MSG_CANT_CREATE_FOLDER, sfx.targetFolder);
    sfx.temporaryFolder = true;
    sfx.autoMode = true;
}

void RemoveTemporaryFolder() {
    if (!sfx.temporaryFolder) return;
    sfx.temporaryFolder = false;
    // A folder that is some process's current one cannot be removed: the
    // program ran from it, so its parent becomes the current one.
    SetCurrentFolderUtf8("..");
    if (RemoveFolderTree(sfx.targetFolder)) return;
    // What cannot be removed stays (a file still open, say), and is said:
    // in a box, or only in the log and the status of a quiet run.
    wsprintfA(sfx.messageBuffer, GetMessageText(MSG_FOLDER_LEFT), sfx.targetFolder);
    ShowMessage(sfx.messageBuffer, MB_OK | MB_ICONEXCLAMATION);
    if (sfx.exitStatus == EXIT_COMPLETE) sfx.exitStatus = EXIT_FAILED;
}

int RunInstalledProgram() {
    char* program;
    char* arguments = TakeWord(sfx.runCommand, &program);
    const char* passed = sfx.passedArguments ? sfx.passedArguments : "";
    // The name block takes the program's path, then its parameters.
    ReserveNameRoom((unsigned)(lstrlenA(program) + lstrlenA(arguments) + lstrlenA(passed) + 2));
    lstrcpyA(sfx.entryName, program);
    RefuseUnsafeName();

    // The folder becomes the current one (the program's too), and its full
    // path the base of the program's.
    if (!SetCurrentFolderUtf8(sfx.targetFolder) || !GetCurrentFolderUtf8(sfx.targetFolder, PATH_BUFFER_SIZE))
        FatalNameError(MSG_CANT_CREATE_FOLDER, sfx.targetFolder);
    ComposeOutputPath();
    if (FileAttributesUtf8(sfx.entryName) & FILE_ATTRIBUTE_DIRECTORY)  // also when there is none
        FatalNameError(MSG_PROGRAM_MISSING, sfx.entryName);

    // The configured arguments, then those given after "--".
    char* parameters = sfx.outputName;
    lstrcpyA(parameters, arguments);
    if (*passed && *arguments) lstrcatA(parameters, " ");
    lstrcatA(parameters, passed);

    LogLine(GetMessageText(MSG_RUNNING), sfx.entryName);
    DWORD exitCode = 0;
    DWORD error = RunAndWait(sfx.entryName, parameters, &exitCode);
    if (error == ERROR_CANCELLED) return EXIT_CANCELLED;
    if (error) FatalNameError(MSG_CANT_RUN, sfx.entryName);
    return (int)exitCode;
}
