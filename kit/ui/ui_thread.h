#pragma once

#include <functional>

namespace kit::ui {

// The user interface runs on the main thread only; debug builds check it where it is cheap.
void assertMainThread();

// Runs fn on a later turn of the main run loop, after `delay` seconds on the run loop's clock.
void runLater(std::function<void()> fn, double delay = 0);

}
