// Shared by the tests that run the shell's routines in a child process (their
// state is static): the child's failed checks go to its standard error, where
// the parent's EXPECT_EXIT shows them, and the exit code says whether any failed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void ExitChild(int exitCode, int exitCodeOnFailure) {
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(),
                         part.message());
        }
    }
    std::fflush(stdout);
    std::exit(::testing::Test::HasFailure() ? exitCodeOnFailure : exitCode);
}
