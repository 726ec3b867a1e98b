#include "kit/ui/ui_thread.h"

#include <cassert>

#include "kit/foundation/dispatch.h"
#include "kit/foundation/run_loop.h"

namespace kit::ui {

void assertMainThread()
{
    assert(RunLoop::isMainThread() && "the user interface is used from the main thread only");
}

void runLater(std::function<void()> fn, double delay)
{
    if (delay > 0)
        dispatch::main().after(delay, std::move(fn));
    else
        dispatch::main().async(std::move(fn));
}

}
