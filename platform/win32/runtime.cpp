// The three memory routines the compiler may call on its own. Without a C
// runtime the stub defines them; the string instructions keep them tiny and
// out of reach of the optimiser, which could otherwise turn a byte loop back
// into a call to the very function it implements.
#include <stddef.h>

extern "C" void* memcpy(void* to, const void* from, size_t count) {
    void* result = to;
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return result;
}

extern "C" void* memset(void* to, int value, size_t count) {
    void* result = to;
    __asm__ volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return result;
}

extern "C" void* memmove(void* to, const void* from, size_t count) {
    if ((const char*)from >= (char*)to || (const char*)from + count <= (char*)to)
        return memcpy(to, from, count);
    // Overlapping with the source below the destination: copy backwards.
    void* result = to;
    char* lastTo = (char*)to + count - 1;
    const char* lastFrom = (const char*)from + count - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld"
                     : "+D"(lastTo), "+S"(lastFrom), "+c"(count)
                     :
                     : "memory");
    return result;
}
