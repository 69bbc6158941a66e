// Progress on the console and the user's abort.
//
// On a terminal, standard error carries one line that is redrawn in place:
// a bar, the percentage and "Unzipping NAME". A complete run ends it at
// 100% with what the run did: files, bytes and the time taken. Where
// standard error is no terminal, there is no bar; that summary gets a line
// of its own. Ctrl-C during a run does not kill the program: it is the busy
// loop's "Abort unzip operation?" (No is the default), so a file is never
// cut off without the user agreeing; a second Ctrl-C while the question is
// up ends the program at once.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "core/path_text.h"
#include "platform/console_text.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/shown_text.h"
#include "platform/unicode_text.h"
#include "ui/console_terminal.h"
#include "core/progress.h"

// The bar's width on a terminal of 80 columns or more; a narrower one
// gets a shorter bar.
static const unsigned BAR_WIDTH = 30;
// "[", "] ", "100% " around the bar.
static const unsigned BAR_FRAME = 8;

static volatile sig_atomic_t interrupted;
static struct sigaction previousInterrupt;
static unsigned shownPosition;
static timespec startTime;
// Bytes written in the run: bytesDone counts in 32 bits, and a run may
// write more than that holds.
static uint64_t bytesWritten;
static uint32_t bytesCounted;

static void OnInterrupt(int) { interrupted = 1; }

static void CountBytes() {
    bytesWritten += (uint32_t)(sfx.output.bytesDone - bytesCounted);
    bytesCounted = sfx.output.bytesDone;
}

// The line's layout on the terminal as it is now (it may have been
// resized): the bar's width and the room for the text after it. The last
// column stays free, where some terminals wrap at once.
static unsigned barWidth, textRoom;

static void MeasureLine() {
    unsigned width = TerminalWidth(2);
    barWidth = width >= 80 ? BAR_WIDTH : width >= 40 ? width * 3 / 8 : 10;
    textRoom = width > barWidth + BAR_FRAME + 1 ? width - barWidth - BAR_FRAME - 1 : 0;
}

// The bar at `position` percent, then `text` (cut to fit the line).
static void DrawBar(unsigned position, const char* text) {
    if (position > 100) position = 100;
    unsigned filled = position * barWidth / 100;
    char bar[BAR_WIDTH + 1];
    memset(bar, '#', filled);
    memset(bar + filled, '.', barWidth - filled);
    bar[barWidth] = 0;
    char shown[1024];
    ToConsoleText(text, shown, sizeof shown);
    CutConsoleText(shown, textRoom);
    fprintf(stderr, "\r[%s] %3u%% %s\033[K", bar, position, shown);
    fflush(stderr);
    SetConsoleLineOpen(true);
}

static void DrawProgress() {
    if (!sfx.ui.meterVisible) return;
    MeasureLine();
    // The name as the line has room for it, shortened in the middle.
    char name[256];
    const char* fileName = FileNamePart(sfx.names.outputName);
    SpellOutText(fileName, fileName + strlen(fileName), name, sizeof name);
    char status[300];
    wsprintfA(status, GetMessageText(MSG_UNZIPPING), "");
    size_t around = ConsoleColumns(status);
    ShortenConsoleText(name, textRoom > around ? textRoom - around : 0);
    wsprintfA(status, GetMessageText(MSG_UNZIPPING), name);
    DrawBar(shownPosition, status);
}

// A count of bytes in decimal units, as "203 MB" or "1.5 KB".
static void FormatBytes(double bytes, char* out, size_t size) {
    static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
    unsigned unit = 0;
    while (unit + 1 < sizeof kUnits / sizeof *kUnits && bytes >= 999.5) {
        bytes /= 1000;
        unit++;
    }
    if (unit == 0) snprintf(out, size, "%.0f %s", bytes, bytes == 1 ? "byte" : "bytes");
    else snprintf(out, size, bytes < 9.95 ? "%.1f %s" : "%.0f %s", bytes, kUnits[unit]);
}

// "2069 files, 203 MB in 0.7 s (290 MB/s)"; the rate only for a run that
// took long enough to measure.
static void FormatSummary(char* out, size_t size) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    double seconds = (double)(now.tv_sec - startTime.tv_sec) + (now.tv_nsec - startTime.tv_nsec) / 1e9;
    char bytes[32], rate[48] = "";
    FormatBytes((double)bytesWritten, bytes, sizeof bytes);
    if (seconds >= 0.05) {
        char perSecond[32];
        FormatBytes((double)bytesWritten / seconds, perSecond, sizeof perSecond);
        snprintf(rate, sizeof rate, " (%s/s)", perSecond);
    }
    snprintf(out, size, "%d %s, %s in %.1f s%s", sfx.output.filesUnzipped, sfx.output.filesUnzipped == 1 ? "file" : "files",
             bytes, seconds, rate);
}

void BeginConsoleProgress() {
    sfx.ui.meterVisible = isatty(2) != 0;
    shownPosition = 0;
    interrupted = 0;
    bytesWritten = bytesCounted = 0;
    clock_gettime(CLOCK_MONOTONIC, &startTime);
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInterrupt);
}

void EndConsoleProgress(bool complete) {
    sigaction(SIGINT, &previousInterrupt, nullptr);
    CountBytes();
    if (complete) {
        char summary[128];
        FormatSummary(summary, sizeof summary);
        if (sfx.ui.meterVisible) {
            MeasureLine();
            DrawBar(100, summary);
        }
        else fputs(summary, stderr);
        SetConsoleLineOpen(true);
    }
    EndConsoleLine();
    fflush(stderr);
}

void ShowUnzippingStatus() { DrawProgress(); }

void SetMeterPosition(unsigned position) {
    shownPosition = position;
    DrawProgress();
}

bool CheckUserAbort() {
    CountBytes();
    if (!interrupted) return false;
    interrupted = 0;
    struct sigaction ours;
    sigaction(SIGINT, &previousInterrupt, &ours);
    // The question ends the bar's line before it is asked.
    int answer = ShowMessage(GetMessageText(MSG_ABORT_QUESTION),
                             MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
    sigaction(SIGINT, &ours, nullptr);
    return answer == IDYES;
}
