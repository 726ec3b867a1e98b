#include "kit/ui/animation.h"

#include <deque>

#include "kit/ui/ui_thread.h"
#include "kit/ui/view.h"

namespace kit::ui {

namespace {

constexpr std::size_t kKeptRecords = 256;

struct State {
    std::deque<std::shared_ptr<AnimationRecord>> records;
    int pending { 0 };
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
    if (s.records.size() > kKeptRecords)
        s.records.pop_front();
    if (changes)
        changes();
    ++s.pending;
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
