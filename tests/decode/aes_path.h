// The two ways the AES tests run: every block through the portable rounds,
// or through the processor's AES instructions (skipped where it has none).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "decode/aes.h"

enum class AesPath { Portable, Instructions };

inline const char* NameOf(AesPath path) { return path == AesPath::Portable ? "Portable" : "Instructions"; }
inline std::string PathName(const testing::TestParamInfo<AesPath>& info) { return NameOf(info.param); }
inline void PrintTo(AesPath path, std::ostream* out) { *out << NameOf(path); }

// A test run once on each path; the instructions are allowed again after it.
class AesPathTest : public testing::TestWithParam<AesPath> {
protected:
    void SetUp() override {
        bool instructions = GetParam() == AesPath::Instructions;
        bool inUse = UseAesInstructions(instructions);
        if (instructions && !inUse) GTEST_SKIP() << "this processor has no AES instructions";
        ASSERT_EQ(inUse, instructions);
    }

    void TearDown() override { UseAesInstructions(true); }
};
