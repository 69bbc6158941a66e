// The worker that stamps and closes finished files (see close_worker.h).
//
// A ring of slots: the extraction's thread fills them (`queued`), the
// worker closes them (`closed`), and the extraction's thread finishes them
// (`finished`: the rename or the failure) and reuses them. Each counter has
// one writer. The worker sleeps on an event and is woken once per batch of
// files, not per file, because each wake is a trip through the system.
#include "output/close_worker.h"

#include "output/output_kind.h"
#include "core/error_trap.h"
#include "core/message_table.h"
#include "core/name_messages.h"
#include "platform/system_text.h"

enum : unsigned {
    CLOSES_IN_FLIGHT = 64,
    CLOSE_BATCH = 32,  // files queued before the worker is woken
};

struct PendingClose {
    // The open file; once closed, what the close returned (0, or
    // HFILE_ERROR when it failed).
    HFILE file;
    FILETIME time;  // zero: none to set
    // Allocated: the OutputKind in a byte, the entry's path, the temporary
    // file's (used when replacing).
    char* paths;
};

static PendingClose ring[CLOSES_IN_FLIGHT];
static unsigned queued, closed, finished;
static HANDLE workReady, batchDone, worker;

[[gnu::always_inline]] static inline unsigned Load(const unsigned* counter) { return __atomic_load_n(counter, __ATOMIC_ACQUIRE); }
[[gnu::always_inline]] static inline void Store(unsigned* counter, unsigned value) { __atomic_store_n(counter, value, __ATOMIC_RELEASE); }

static DWORD SFX_STDCALL CloseFiles(void*) {
    for (;;) {
        WaitForSingleObject(workReady, INFINITE);
        for (unsigned done = closed; done != Load(&queued); Store(&closed, ++done)) {
            PendingClose& pending = ring[done % CLOSES_IN_FLIGHT];
            // A zero time changes nothing.
            SetFileTime((HANDLE)(LONG_PTR)pending.file, &pending.time, &pending.time, &pending.time);
            pending.file = _lclose(pending.file);
        }
        SetEvent(batchDone);
    }
}

// The worker starts with the first file, once. On one processor it would
// only add switches between threads (the program, the worker and, under
// Wine, its server take turns on it), and without its events or its thread
// (no memory) there is none: files are then closed where they are finished.
static bool StartWorker() {
    static bool asked;
    if (!asked) {
        asked = true;
        DWORD_PTR processors, all;
        if (GetProcessAffinityMask((HANDLE)(LONG_PTR)-1, &processors, &all) && (processors & (processors - 1))) {
            workReady = CreateEventA(nullptr, 0, 0, nullptr);
            batchDone = CreateEventA(nullptr, 0, 0, nullptr);
            if (workReady && batchDone) worker = CreateThread(nullptr, 0, CloseFiles, nullptr, 0, nullptr);
        }
    }
    return worker != nullptr;
}

// Waits until the worker has closed the first `count` files. Each wake
// makes the worker close all that are queued and then signal batchDone
// (a signal left from an earlier pass only costs another round).
static void WaitForClosed(unsigned count) {
    while (Load(&closed) < count) {
        SetEvent(workReady);
        WaitForSingleObject(batchDone, INFINITE);
    }
}

// Finishes the closed files in order: one that replaces another takes its
// name. After a failure every file still queued is waited for and removed.
static bool FinishClosed() {
    bool ok = true;
    for (; finished != Load(&closed); finished++) {
        PendingClose& pending = ring[finished % CLOSES_IN_FLIGHT];
        const char* name = pending.paths + 1;
        const char* temporary = name + lstrlenA(name) + 1;
        bool replacing = pending.paths[0] == OUTPUT_REPLACING;
        int message = MSG_ERROR_WRITING;
        bool failed = pending.file != 0;
        if (ok && !failed && replacing) {
            message = MSG_CANT_CREATE_FILE;
            failed = !ReplaceFileUtf8(temporary, name);
        }
        if (!ok || failed) {
            DeleteFileUtf8(replacing ? temporary : name);
            if (ok) wsprintfA(sfx.report.messageBuffer, GetMessageText(message), ShownName(name));
            ok = false;
            WaitForClosed(queued);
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
    // A full ring waits for its oldest file; the closed ones are finished
    // before their slots are used again.
    if (queued - finished == CLOSES_IN_FLIGHT) WaitForClosed(finished + 1);
    if (!FinishClosed()) FatalError(sfx.report.messageBuffer);
    const char* name = sfx.names.outputName;
    int nameSize = lstrlenA(name) + 1;
    char* paths = (char*)GlobalAlloc(GMEM_FIXED, 1 + nameSize + lstrlenA(temporaryPath) + 1);
    if (!paths) FatalError(kNoMemoryText);
    paths[0] = (char)sfx.entry.outputKind;
    lstrcpyA(paths + 1, name);
    lstrcpyA(paths + 1 + nameSize, temporaryPath);
    PendingClose& pending = ring[queued % CLOSES_IN_FLIGHT];
    pending.file = sfx.entry.outputFile;
    pending.time = *time;
    pending.paths = paths;
    Store(&queued, queued + 1);
    sfx.entry.outputFile = 0;
    sfx.entry.outputKind = OUTPUT_NONE;
    if (queued % CLOSE_BATCH == 0) SetEvent(workReady);
    return true;
}
