#pragma once

#include <cstdint>

#include "kit/foundation/value.h"

class Entry;

// Addresses of the server's preview pages for a file, built on the configured server host.
// Nil when no server host is configured (there is no page to point at).
namespace HVUtil {

// The document preview page of the entry's current version.
kit::Text previewFile(const Entry& entry);
// The picture browser page over the entry's folder, opened at the entry, listing `listCount`
// pictures in the order `orderBy`.
kit::Text previewImage(const Entry& entry, const kit::Text& orderBy, std::int64_t listCount);

}
