// The worker that stamps and closes finished files (see close_worker.h).
//
// A ring of slots: the extraction's thread fills them (`queued`), the
// worker closes them (`closed`), and the extraction's thread finishes them
// (`finished`: the rename or the failure) and reuses them. Each counter has
// one writer. The worker sleeps on an event and is woken once per batch of
// files, not per file, because each wake is a trip through the system.
#include "output/close_worker.h"

#include "output/output_file.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/name_messages.h"
#include "platform/system_text.h"

enum : unsigned {
    CLOSES_IN_FLIGHT = 32,
    CLOSE_BATCH = 8,  // files queued before the worker is woken
};

struct PendingClose {
    HFILE file;
    FILETIME time;
    bool timed;
    bool failed;  // set by the worker: the close reported an error
    BYTE kind;    // OutputKind
    // The entry's path, then (replacing) the temporary file's; allocated.
    char* paths;
};

static PendingClose ring[CLOSES_IN_FLIGHT];
static unsigned queued, closed, finished, woken;
static bool waiting;  // the extraction's thread waits for the worker
static HANDLE workReady, batchDone, worker;
static bool noWorker;

static unsigned Load(const unsigned* counter) { return __atomic_load_n(counter, __ATOMIC_ACQUIRE); }
static void Store(unsigned* counter, unsigned value) { __atomic_store_n(counter, value, __ATOMIC_RELEASE); }

static DWORD SFX_STDCALL CloseFiles(void*) {
    for (;;) {
        WaitForSingleObject(workReady, INFINITE);
        for (unsigned done = closed; done != Load(&queued); Store(&closed, ++done)) {
            PendingClose& pending = ring[done % CLOSES_IN_FLIGHT];
            if (pending.timed) SetFileTime((HANDLE)(LONG_PTR)pending.file, &pending.time, &pending.time, &pending.time);
            pending.failed = _lclose(pending.file) == HFILE_ERROR;
        }
        if (__atomic_load_n(&waiting, __ATOMIC_ACQUIRE)) SetEvent(batchDone);
    }
}

static bool StartWorker() {
    if (!worker && !noWorker) {
        workReady = CreateEventA(nullptr, 0, 0, nullptr);
        batchDone = CreateEventA(nullptr, 0, 0, nullptr);
        if (workReady && batchDone) worker = CreateThread(nullptr, 0, CloseFiles, nullptr, 0, nullptr);
        noWorker = !worker;
    }
    return worker != nullptr;
}

static void WakeWorker() {
    woken = queued;
    SetEvent(workReady);
}

// Waits until the worker has closed the first `count` files.
static void WaitForClosed(unsigned count) {
    if (Load(&closed) >= count) return;
    __atomic_store_n(&waiting, true, __ATOMIC_RELEASE);
    while (Load(&closed) < count) {
        WakeWorker();
        WaitForSingleObject(batchDone, INFINITE);
    }
    __atomic_store_n(&waiting, false, __ATOMIC_RELEASE);
}

// Finishes the closed files in order: one that replaces another takes its
// name. After a failure every file still queued is waited for and removed.
static bool FinishClosed() {
    bool ok = true;
    for (unsigned end = Load(&closed); finished != end; finished++) {
        PendingClose& pending = ring[finished % CLOSES_IN_FLIGHT];
        const char* name = pending.paths;
        const char* temporary = name + lstrlenA(name) + 1;
        const char* left = pending.kind == OUTPUT_REPLACING ? temporary : name;
        int message = MSG_ERROR_WRITING;
        bool done = ok && !pending.failed;
        if (done && pending.kind == OUTPUT_REPLACING && !ReplaceFileUtf8(temporary, name)) {
            done = false;
            message = MSG_CANT_CREATE_FILE;
        }
        if (!done) {
            DeleteFileUtf8(left);
            if (ok) {
                wsprintfA(sfx.report.messageBuffer, GetMessageText(message), ShownName(name));
                WaitForClosed(queued);
                end = queued;
            }
            ok = false;
        }
        GlobalFree(pending.paths);
    }
    return ok;
}

bool SettleCloses() {
    WaitForClosed(queued);
    return FinishClosed();
}

bool CloseOffPath(const FILETIME* time, const char* temporaryPath) {
    if (!StartWorker()) return false;
    // A full ring waits for its oldest file.
    if (queued - finished == CLOSES_IN_FLIGHT) {
        WaitForClosed(finished + 1);
        if (!FinishClosed()) FatalError(sfx.report.messageBuffer);
    }
    const char* name = sfx.names.outputName;
    bool replacing = sfx.entry.outputKind == OUTPUT_REPLACING;
    int nameSize = lstrlenA(name) + 1;
    char* paths = (char*)GlobalAlloc(GMEM_FIXED, nameSize + (replacing ? lstrlenA(temporaryPath) : 0) + 1);
    if (!paths) return false;
    lstrcpyA(paths, name);
    lstrcpyA(paths + nameSize, replacing ? temporaryPath : "");
    PendingClose& pending = ring[queued % CLOSES_IN_FLIGHT];
    pending.file = sfx.entry.outputFile;
    pending.timed = time != nullptr;
    if (time) pending.time = *time;
    pending.kind = sfx.entry.outputKind;
    pending.paths = paths;
    Store(&queued, queued + 1);
    sfx.entry.outputFile = 0;
    sfx.entry.outputKind = OUTPUT_NONE;
    if (queued - woken >= CLOSE_BATCH) WakeWorker();
    if (!FinishClosed()) FatalError(sfx.report.messageBuffer);
    return true;
}
