#include "api/hv_net_work.h"

// The facade's operation wrappers. Until each is built it answers its failure value, so a
// caller never mistakes a missing wrapper for success.

kit::Text HVNetWork::previewImage(const kit::Text&, const kit::Text&, const kit::Text&, const kit::Text&, const kit::Text&,
    const kit::Text&, const kit::Text&, const kit::Text&, const kit::Text&)
{
    return std::nullopt;
}
