// SPDX-License-Identifier: BSD-2-Clause
// The suite's test main. As GoogleTest's own, except for the exit status of
// a run in which nothing failed but a test was skipped (it needs a facility
// this host lacks): ZR_TEST_SKIPPED, which ctest reports as skipped, so
// that a skipped test is never counted as passed.
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    if (failed == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return ZR_TEST_SKIPPED;
    return failed;
}
