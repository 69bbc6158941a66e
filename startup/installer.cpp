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
    if (!MakeTemporaryFolder(sfx.config.targetFolder, PATH_BUFFER_SIZE)) FatalNameError(MSG_CANT_CREATE_FOLDER, sfx.config.targetFolder);
    sfx.config.temporaryFolder = true;
    sfx.config.autoMode = true;
}

void RemoveTemporaryFolder() {
    if (!sfx.config.temporaryFolder) return;
    sfx.config.temporaryFolder = false;
    // A folder that is some process's current one cannot be removed: the
    // program ran from it, so its parent becomes the current one.
    SetCurrentFolderUtf8("..");
    if (RemoveFolderTree(sfx.config.targetFolder)) return;
    // What cannot be removed stays (a file still open, say), and is said:
    // in a box, or only in the log and the status of a quiet run.
    wsprintfA(sfx.report.messageBuffer, GetMessageText(MSG_FOLDER_LEFT), sfx.config.targetFolder);
    ShowMessage(sfx.report.messageBuffer, MB_OK | MB_ICONEXCLAMATION);
    if (sfx.report.exitStatus == EXIT_COMPLETE) sfx.report.exitStatus = EXIT_FAILED;
}

int RunInstalledProgram() {
    char* program;
    char* arguments = TakeWord(sfx.config.runCommand, &program);
    const char* passed = sfx.config.passedArguments ? sfx.config.passedArguments : "";
    // The name block takes the program's path, then its parameters.
    ReserveNameRoom((unsigned)(lstrlenA(program) + lstrlenA(arguments) + lstrlenA(passed) + 2));
    lstrcpyA(sfx.names.entryName, program);
    RefuseUnsafeName();

    // The folder becomes the current one (the program's too), and its full
    // path the base of the program's.
    if (!SetCurrentFolderUtf8(sfx.config.targetFolder) || !GetCurrentFolderUtf8(sfx.config.targetFolder, PATH_BUFFER_SIZE))
        FatalNameError(MSG_CANT_CREATE_FOLDER, sfx.config.targetFolder);
    ComposeOutputPath();
    const char* path = sfx.names.outputName;
    if (FileAttributesUtf8(path) & FILE_ATTRIBUTE_DIRECTORY)  // also when there is none
        FatalNameError(MSG_PROGRAM_MISSING, path);

    // The configured arguments, then those given after "--".
    char* parameters = NameReadingRoom();
    lstrcpyA(parameters, arguments);
    if (*passed && *arguments) lstrcatA(parameters, " ");
    lstrcatA(parameters, passed);

    LogLine(GetMessageText(MSG_RUNNING), path);
    DWORD exitCode = 0;
    DWORD error = RunAndWait(path, parameters, &exitCode);
    if (error == ERROR_CANCELLED) return EXIT_CANCELLED;
    if (error) FatalNameError(MSG_CANT_RUN, path);
    return (int)exitCode;
}
