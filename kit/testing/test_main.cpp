#include <gtest/gtest.h>

// The entry point of every test executable: the thread that runs main() is the main thread.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
