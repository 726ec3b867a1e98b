/*
 * runLater calls fn at once and ignores the delay; assertMainThread checks nothing.
 */
#include "kit/ui/ui_thread.h"

namespace kit::ui {

void assertMainThread()
{
}

void runLater(std::function<void()> fn, double)
{
    fn();
}

}
