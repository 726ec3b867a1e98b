#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kit/foundation/clock.h"
#include "kit/foundation/value.h"

namespace kit::testing {

// Turns the main run loop until `condition` holds or `limit` seconds of real time have passed.
// Call it on the main thread. True when the condition holds. The default limit is generous: a
// loaded machine (sanitizers, many tests at once) may take seconds for what takes milliseconds.
bool pumpUntil(const std::function<bool()>& condition, Seconds limit = 30);

// A fixture giving each test a fresh, temporary app home (removed afterwards) and the real clock.
// At the end it fails the test that left main-queue or network work behind (then drops it), or
// whose screens asked for a picture that the bundle lacks (see testing.cpp).
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs a manual clock at `start`; timers and after() then fire only as it moves.
    void useManualClock(Date start = Date::fromSeconds(1'700'000'000));

    const std::string& homePath() const { return m_home; }

private:
    std::string m_home;
};

}
