/*
 * Records headless animations and runs their completions later. Each request becomes a shared
 * record kept in a bounded history. While its changes run, that record is the capture target, and
 * noteAnimatedChange adds each moved property to it with its first from value and its latest to
 * value. The completion is scheduled on the main run loop after delay plus duration, and a pending
 * count tracks the completions not yet run.
 */
#include "kit/ui/animation.h"

#include <deque>
#include <utility>

#include "kit/foundation/run_loop.h"
#include "kit/ui/ui_thread.h"
#include "kit/ui/view.h"

namespace kit::ui {

namespace {

constexpr std::size_t kKeptRecords = 256;

struct State {
    std::deque<std::shared_ptr<AnimationRecord>> records;
    int pending { 0 };
    std::shared_ptr<AnimationRecord> capturing; // the animation whose changes run now
};

State& state()
{
    static auto* s = new State();
    return *s;
}

void run(AnimationRecord record, std::function<void()> changes, Animation::Completion completion)
{
    assertMainThread();
    auto entry = std::make_shared<AnimationRecord>(std::move(record));
    auto& s = state();
    s.records.push_back(entry);
    // The 257th push drops the oldest record; its completion still runs, because the scheduled
    // task holds its own reference.
    if (s.records.size() > kKeptRecords)
        s.records.pop_front();
    if (changes) {
        // Nested animations take the changes made inside them.
        auto outer = std::exchange(s.capturing, entry);
        changes();
        state().capturing = std::move(outer);
    }
    ++s.pending;
    // A negative delay or duration counts as zero; for example, delay -1 with duration 0.3 waits
    // 0.3 seconds.
    double wait = std::max(0.0, entry->delay) + std::max(0.0, entry->duration);
    runLater([entry, completion = std::move(completion)] {
        --state().pending;
        entry->finished = true;
        if (completion)
            completion(true);
    }, wait);
}

}

void Animation::animate(double duration, std::function<void()> changes, Completion completion)
{
    animate(duration, 0, 0, std::move(changes), std::move(completion));
}

void Animation::animate(double duration, double delay, unsigned options, std::function<void()> changes, Completion completion)
{
    AnimationRecord record;
    record.duration = duration;
    record.delay = delay;
    record.options = options;
    run(std::move(record), std::move(changes), std::move(completion));
}

void Animation::transition(const std::shared_ptr<View>& view, double duration, unsigned options,
    std::function<void()> changes, Completion completion)
{
    AnimationRecord record;
    record.kind = AnimationRecord::Kind::Transition;
    record.duration = duration;
    record.options = options;
    record.view = view;
    run(std::move(record), std::move(changes), std::move(completion));
}

const PropertyAnimation* AnimationRecord::find(const View& target, std::string_view property) const
{
    for (auto& change : properties) {
        if (change.view.lock().get() == &target && change.property == property)
            return &change;
    }
    return nullptr;
}

namespace detail {

bool capturingAnimation()
{
    // Animations run their changes on the main thread; a view touched elsewhere is not part
    // of them (and the main thread's record is not read from another thread).
    return RunLoop::isMainThread() && state().capturing != nullptr;
}

void noteAnimatedChange(View& view, const char* property, AnimatableValue from, AnimatableValue to)
{
    auto& record = state().capturing;
    if (!record || from == to)
        return;
    for (auto& change : record->properties) {
        auto changed = change.view.lock();
        // A second change to the same property of the same view keeps the first from value and
        // takes the new to value, so a property moved twice still has one entry.
        if (changed.get() == &view && change.property == property) {
            change.to = std::move(to);
            return;
        }
    }
    // A view not owned by a shared_ptr gives an empty pointer here, and the change is still
    // listed.
    auto owned = std::dynamic_pointer_cast<View>(view.weak_from_this().lock());
    record->properties.push_back({ owned, property, std::move(from), std::move(to) });
}

}

std::vector<AnimationRecord> Animation::recorded()
{
    std::vector<AnimationRecord> out;
    for (auto& record : state().records)
        out.push_back(*record);
    return out;
}

void Animation::clearRecorded()
{
    state().records.clear();
}

int Animation::pending()
{
    return state().pending;
}

}
