// Which of the x86 instruction sets the faster paths of decode/ use the
// processor has and the system lets run, asked once.
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#define SFX_X86_FEATURES 1
#else
#define SFX_X86_FEATURES 0
#endif

enum X86Feature {
    X86_AES = 1,  // AES rounds (with SSE2)
    X86_SHA = 2,  // SHA-1 and SHA-256 rounds (with SSE2)
    X86_PCLMUL = 4,  // the carry-less multiply (with SSE2)
};

// A mask of X86Feature; 0 on other processors.
unsigned X86Features();
