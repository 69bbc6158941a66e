// Progress on the console and the user's abort.
//
// On a terminal, standard error carries one line that is redrawn in place:
// a bar, the percentage and "Unzipping NAME". Ctrl-C during a run does not
// kill the program: it is the busy loop's "Abort unzip operation?" (No is
// the default), so a file is never cut off without the user agreeing; a
// second Ctrl-C while the question is up ends the program at once.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "output/path_text.h"
#include "platform/posix/console_text.h"
#include "startup/error_trap.h"
#include "startup/message_table.h"
#include "startup/unicode_text.h"
#include "ui/console_terminal.h"
#include "ui/progress.h"

static const unsigned BAR_WIDTH = 30;

static volatile sig_atomic_t interrupted;
static struct sigaction previousInterrupt;
static unsigned shownPosition;

static void OnInterrupt(int) { interrupted = 1; }

static void DrawProgress() {
    if (!sfx.meterVisible) return;
    unsigned filled = shownPosition > 100 ? BAR_WIDTH : shownPosition * BAR_WIDTH / 100;
    char bar[BAR_WIDTH + 1];
    memset(bar, '#', filled);
    memset(bar + filled, '.', BAR_WIDTH - filled);
    bar[BAR_WIDTH] = 0;
    // The name as the bar has room for it (the line is cut to 60 columns).
    char name[256];
    CopyWholeChars(name, FileNamePart(sfx.outputName), sizeof name);
    char status[300];
    wsprintfA(status, GetMessageText(MSG_UNZIPPING), name);
    char shown[1024];
    ToConsoleText(status, shown, sizeof shown);
    CutConsoleText(shown, 60);
    fprintf(stderr, "\r[%s] %3u%% %s\033[K", bar, shownPosition, shown);
    fflush(stderr);
}

void BeginConsoleProgress() {
    sfx.meterVisible = isatty(2) != 0;
    shownPosition = 0;
    interrupted = 0;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInterrupt);
}

void EndConsoleProgress() {
    sigaction(SIGINT, &previousInterrupt, nullptr);
    if (sfx.meterVisible) {
        fputs("\r\033[K", stderr);
        fflush(stderr);
    }
}

void ShowUnzippingStatus() { DrawProgress(); }

void SetMeterPosition(unsigned position) {
    shownPosition = position;
    DrawProgress();
}

bool CheckUserAbort() {
    if (!interrupted) return false;
    interrupted = 0;
    if (sfx.meterVisible) fputc('\n', stderr);
    struct sigaction ours;
    sigaction(SIGINT, &previousInterrupt, &ours);
    int answer = ShowMessage(GetMessageText(MSG_ABORT_QUESTION),
                             MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
    sigaction(SIGINT, &ours, nullptr);
    return answer == IDYES;
}
