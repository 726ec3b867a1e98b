#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// How a synchronised folder is kept: the kind of synchronisation, its schedule, and which
// files take part.
class SyncOption final : public kit::Object {
public:
    std::string className() const override { return "SyncOption"; }

    std::int32_t sync_type { 0 };
    kit::Text sync_time_weekday;
    kit::Text sync_time_hour;
    std::int32_t sync_file_type { 0 };
    kit::Text sync_file_filter;
    std::int32_t sync_file_size { 0 };
    std::int32_t sync_file_min_size { 0 };
};

// One synchronised folder pair of a user; tasks refer to it by sync_id.
class SyncInfo final : public kit::Object {
public:
    std::string className() const override { return "SyncInfo"; }

    kit::Text user_id;
    kit::Text sync_id;
    kit::Text display_name;
    kit::Text local_path;
    kit::Text remote_path;
    kit::Text server_cursor; // the server's change cursor for the folder
    kit::Text reserved;
    std::shared_ptr<SyncOption> option;
};
