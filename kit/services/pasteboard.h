#pragma once

#include <mutex>

#include "kit/foundation/value.h"

namespace kit::services {

// The general pasteboard: one text the whole process shares for copy and paste. Thread-safe.
// Each change (setting a text or clearing it) counts, as the platform's change count does,
// so a reader can tell that something new was copied even when the text is the same.
class Pasteboard final {
public:
    static Pasteboard& general();

    Text string() const;
    // Nothing clears the pasteboard.
    void setString(Text text);
    long changeCount() const;

private:
    mutable std::mutex m_mutex; // guards m_string and m_changeCount
    Text m_string;
    long m_changeCount { 0 };
};

}
