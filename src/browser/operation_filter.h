#pragma once

// The operation filter reads the record only, so it lives with the record, where the preview
// layer can reach it too.
#include "core/record/hv_operation_privilege.h"
