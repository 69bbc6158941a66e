// Volume labels of the disks of a spanned set.
#include <gtest/gtest.h>

#include "archive/disk_switch.h"

TEST(DiskLabel, NumberOfLabel) {
    struct Case {
        const char* label;
        uint16_t number;
    } cases[] = {
        {"PKBACK# 001", 1},
        {"PKBACK# 003", 3},
        {"PKBACK#.3", 3},
        {"PKBACK# 003X", 3},
        {"PKBACK# x12", 12},
        {"PKBACK# 65537", 1},  // cut to 16 bits
        {"PKBACK#003", NOT_A_DISK_LABEL},
        {"pkback# 003", NOT_A_DISK_LABEL},
        {"PKBACK# ", NOT_A_DISK_LABEL},
        {"PKBACK", NOT_A_DISK_LABEL},
        {"", NOT_A_DISK_LABEL},
        {"BACKUP 1", NOT_A_DISK_LABEL},
    };
    for (const Case& c : cases) EXPECT_EQ(DiskNumberOfLabel(c.label), c.number) << c.label;
}
