// Clearing keys and passwords from memory. A plain memset of memory that
// is not read again may be left out by the compiler; stores through a
// volatile pointer may not.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline void WipeSecret(void* memory, size_t size) {
    volatile uint8_t* p = (volatile uint8_t*)memory;
    while (size--) *p++ = 0;
}
