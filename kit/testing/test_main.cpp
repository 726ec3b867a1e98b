#include <cstdio>

#include <gtest/gtest.h>

#include "kit/foundation/run_loop.h"

// The entry point of every test executable: the thread that runs main() is the main thread,
// and its run loop is the main run loop.
int main(int argc, char** argv)
{
    if (!kit::RunLoop::isMainThread()) {
        std::fprintf(stderr, "the main run loop does not belong to the thread running main()\n");
        return 1;
    }
    kit::RunLoop::main();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
