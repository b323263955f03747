/*
 * Checks that createUUID gives 36-character uppercase strings in 8-4-4-4-12 groups, marked as
 * version 4, and that 200 calls in a row give 200 distinct values.
 */
#include "platform/UUID.h"

#include <gtest/gtest.h>
#include <set>

using namespace tarnwick;

TEST(UUID, CanonicalUpperCaseVersion4AndDifferentEachTime)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = createUUID();
        ASSERT_EQ(uuid.size(), 36u) << uuid;
        for (size_t p = 0; p < uuid.size(); ++p) {
            const char c = uuid[p];
            if (p == 8 || p == 13 || p == 18 || p == 23)
                ASSERT_EQ(c, '-') << uuid;
            else
                ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << uuid;
        }
        EXPECT_EQ(uuid[14], '4') << uuid;
        // Index 19 holds the variant digit, which must be 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}
