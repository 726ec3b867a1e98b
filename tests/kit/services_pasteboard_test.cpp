/*
 * Tests the general pasteboard. It starts empty and holds only the latest text. It counts every
 * set as a change, even one that repeats the same text, and clearing it empties it. general()
 * returns the same object each time it is called.
 */
#include <gtest/gtest.h>

#include "kit/services/pasteboard.h"
#include "kit/testing/testing.h"

namespace {

using kit::services::Pasteboard;

class ServicesPasteboard : public kit::testing::KitTest { };

TEST_F(ServicesPasteboard, HoldsTheLastTextAndCountsEveryChange)
{
    auto& pasteboard = Pasteboard::general();
    EXPECT_FALSE(pasteboard.string());
    long start = pasteboard.changeCount();

    pasteboard.setString("https://127.0.0.1/l/AbC");
    pasteboard.setString(std::string("链接 https://127.0.0.1/l/AbC"));
    EXPECT_EQ(pasteboard.string(), kit::Text("链接 https://127.0.0.1/l/AbC"));
    // Copying the same text again is still a change a reader can notice.
    pasteboard.setString(std::string("链接 https://127.0.0.1/l/AbC"));
    // Three sets, including the repeat, raise the count by exactly 3.
    EXPECT_EQ(pasteboard.changeCount(), start + 3);

    pasteboard.setString(std::nullopt);
    EXPECT_FALSE(pasteboard.string());
    EXPECT_EQ(&Pasteboard::general(), &pasteboard);
}

}
