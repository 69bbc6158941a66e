// Running core code that may end in a fatal error, from a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/error_trap.h"

// Calls `work` under a freshly armed error trap; returns the trap code (0 when
// `work` returned normally). The message box text goes to standard error,
// which the caller may capture.
template <typename Work>
int RunUnderTrap(Work work) {
    ErrorTrap saved = sfx.report.errorTrap;
    int code = ARM_ERROR_TRAP();
    if (code == 0) work();
    sfx.report.errorTrap = saved;
    return code;
}

// Like RunUnderTrap, and also returns what the message boxes printed.
template <typename Work>
int RunCapturingBoxes(Work work, std::string* boxes) {
    testing::internal::CaptureStderr();
    int code = RunUnderTrap(work);
    *boxes = testing::internal::GetCapturedStderr();
    return code;
}
