/*
 * Implements the shared pasteboard as a never-destroyed singleton. The text and its change count
 * are read and written only under one mutex, so each set updates both together.
 */
#include "kit/services/pasteboard.h"

namespace kit::services {

Pasteboard& Pasteboard::general()
{
    static auto* pasteboard = new Pasteboard();
    return *pasteboard;
}

Text Pasteboard::string() const
{
    std::scoped_lock lock(m_mutex);
    return m_string;
}

void Pasteboard::setString(Text text)
{
    std::scoped_lock lock(m_mutex);
    m_string = std::move(text);
    // The count rises on every set, even when the new text equals the old one.
    ++m_changeCount;
}

long Pasteboard::changeCount() const
{
    std::scoped_lock lock(m_mutex);
    return m_changeCount;
}

}
