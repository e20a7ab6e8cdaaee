#include <windows.h>

#include <gtest/gtest.h>

#include "render/workers.h"

// Bound to processor 0, the thread is told processor 0.
TEST(CurrentProcessorTest, NamesTheProcessorTheThreadIsBoundTo)
{
    const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), 1);
    ASSERT_NE(previous, 0u);
    EXPECT_EQ(CurrentProcessor(), 0);
    SetThreadAffinityMask(GetCurrentThread(), previous);
}
