/*
 * Marks the calling thread as vcl's main thread before tests run.
 */
#include <gtest/gtest.h>

#include "vcl/Thread.h"

int main(int argc, char** argv)
{
    vcl::SetMainThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
