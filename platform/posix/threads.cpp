// Threads and events for the native build, on POSIX threads. An event is a
// flag under a mutex with a condition to wait on; a thread runs detached
// (nobody waits for one to end: a process ends with its threads).
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include "platform/win32_api.h"

struct Event {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    bool manualReset;
    bool set;
};

struct ThreadStart {
    LPTHREAD_START_ROUTINE start;
    void* parameter;
};

static void* RunThread(void* data) {
    ThreadStart begin = *(ThreadStart*)data;
    free(data);
    begin.start(begin.parameter);
    return nullptr;
}

extern "C" HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD, DWORD*) {
    ThreadStart* begin = (ThreadStart*)malloc(sizeof *begin);
    if (!begin) return nullptr;
    *begin = ThreadStart{start, parameter};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, RunThread, begin) != 0) {
        free(begin);
        return nullptr;
    }
    pthread_detach(thread);
    return (HANDLE)(uintptr_t)1;  // a handle that is never waited on
}

extern "C" HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char*) {
    Event* event = (Event*)calloc(1, sizeof(Event));
    if (!event) return nullptr;
    pthread_mutex_init(&event->lock, nullptr);
    pthread_cond_init(&event->changed, nullptr);
    event->manualReset = manualReset != 0;
    event->set = initialState != 0;
    return event;
}

extern "C" BOOL SetEvent(HANDLE handle) {
    Event* event = (Event*)handle;
    pthread_mutex_lock(&event->lock);
    event->set = true;
    pthread_cond_broadcast(&event->changed);
    pthread_mutex_unlock(&event->lock);
    return 1;
}

// Only events are waited on, and only without a time limit.
extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD) {
    Event* event = (Event*)handle;
    pthread_mutex_lock(&event->lock);
    while (!event->set) pthread_cond_wait(&event->changed, &event->lock);
    if (!event->manualReset) event->set = false;
    pthread_mutex_unlock(&event->lock);
    return WAIT_OBJECT_0;
}

// The processors this process may run on: a bit for each of the first
// ones in its affinity set.
extern "C" BOOL GetProcessAffinityMask(HANDLE, DWORD_PTR* processMask, DWORD_PTR* systemMask) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    DWORD_PTR mask = 0;
    for (unsigned cpu = 0; cpu < 8 * sizeof mask; cpu++) {
        if (CPU_ISSET(cpu, &set)) mask |= (DWORD_PTR)1 << cpu;
    }
    *processMask = *systemMask = mask;
    return 1;
}
