#pragma once

#include "kit/foundation/value.h"

// What the task records share when they write their dictionary forms: a text that was never set
// is left out rather than written empty.
inline void setTextWhenSet(kit::Dict& dictionary, const char* key, const kit::Text& text)
{
    if (text)
        dictionary.set(key, *text);
}
