// The CPUID bits of the instructions decode/ may use. SSE2 comes with each
// of them: the instructions work on XMM registers.
#include "decode/x86_features.h"

#if SFX_X86_FEATURES

#include <cpuid.h>

#if defined(_WIN32)
#include "platform/win32_api.h"
#endif

unsigned X86Features() {
    unsigned eax, ebx, ecx, edx, features = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(edx & bit_SSE2)) return 0;
#if defined(_WIN32)
    // The processor is not enough: a system that does not save the XMM
    // registers (Windows 95) leaves SSE2 switched off. Asked by name, since
    // the oldest systems lack the function.
    typedef BOOL(SFX_STDCALL * FeatureCall)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FeatureCall present = kernel ? (FeatureCall)(void*)GetProcAddress(kernel, "IsProcessorFeaturePresent") : nullptr;
    if (!present || !present(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) return 0;
#endif
    if (ecx & bit_AES) features |= X86_AES;
    if (ecx & bit_PCLMUL) features |= X86_PCLMUL;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_SHA)) features |= X86_SHA;
    return features;
}

#else

unsigned X86Features() { return 0; }

#endif
