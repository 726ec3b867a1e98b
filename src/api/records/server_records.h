#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// Records of what the server describes, decoded directly from JSON. Their fields keep the
// values as decoded (a number stays a number, JSON true reads 1, null stays the null marker; a
// missing key leaves a field absent); whoever reads a field turns it into text itself.

// One file or folder, with its children one level deep.
class Entry : public kit::Object {
public:
    // An entry with an empty child list and every other field unset.
    static std::shared_ptr<Entry> create();
    // The decoded entry; for anything but a dictionary, an entry without fields whose child
    // list is unset.
    static std::shared_ptr<Entry> createWithAttributes(const kit::Value& attributes);
    // A listing's body as the request layer reads it: as any reply body, except that each
    // dictionary of the top object's "content" is made into its child Entry as soon as it has
    // been read, and the Entry (an object value) takes its place. createWithAttributes takes
    // such children as they are, shared with the body, so a listing is not held whole twice.
    // Absent for a body that is not a JSON object or array.
    static kit::Value readListingBody(std::string_view body);

    std::string className() const override { return "Entry"; }

    kit::Value accessMode;
    kit::Value action;
    kit::Value authable;
    kit::Value bytes;
    kit::Value clientMtime;
    kit::Value creator;
    kit::Value deliveryCode;
    kit::Value fileHash;
    kit::Value isDeleted;
    kit::Value hasMoreVersion;
    kit::Value isDir;
    kit::Value isShared;
    kit::Value lpath;
    kit::Value modified;
    kit::Value lock_uid;
    kit::Value path_type;
    kit::Value from;
    kit::Value prefix_neid;
    kit::Value nsid;
    kit::Value neid;
    kit::Value path;
    kit::Value size;
    kit::Value team;
    kit::Value teamId;
    kit::Value rev;
    kit::Value rev_index;
    // nullopt (unset) differs from an empty list: see createWithAttributes().
    std::optional<std::vector<std::shared_ptr<Entry>>> entryArray;
    kit::Text task_id;
    std::int32_t direction { 0 };
    std::int32_t task_state { 0 };
    kit::Value is_bookmark;
    kit::Value bookmarkId;
    kit::Value dir_type;

protected:
    // The keyed fields from a dictionary, "content" apart.
    void fillFields(const kit::Dict& attributes);
    void fillFromAttributes(const kit::Value& attributes);
};

// One version of a file.
class Revision final : public Entry {
public:
    static std::shared_ptr<Revision> createWithAttributes(const kit::Value& attributes);
    std::string className() const override { return "Revision"; }

    kit::Value version;
    kit::Value user;
    kit::Value op;
};

// One share link.
class Delivery final : public kit::Object {
public:
    static std::shared_ptr<Delivery> create() { return std::make_shared<Delivery>(); }
    static std::shared_ptr<Delivery> createWithAttributes(const kit::Value& attributes);
    std::string className() const override { return "Delivery"; }

    kit::Value code;
    kit::Value delivery_description;
    kit::Value expiration;
    kit::Value mode;
    kit::Value path;
    kit::Value hasPassword;
    kit::Value password;
    kit::Value url;
    kit::Value timeRemain;
    kit::Value userSlug;
    kit::Value neid;
    bool is_checked_watermark { false };
    bool is_open_watermark { false };
};

// A client version description from a property list.
class Version final : public kit::Object {
public:
    static std::shared_ptr<Version> createWithAttributes(const kit::Value& attributes);
    std::string className() const override { return "Version"; }

    kit::Value url;
    kit::Value bundleIdentifier;
    kit::Value bundleVersion;
    kit::Value forceUpdate;
    kit::Value lastForceUpdateVersion;
    kit::Value title;
    kit::Value message;
};

// A change list, and one changed item of it.
class Entries final : public kit::Object {
public:
    static std::shared_ptr<Entries> create() { return std::make_shared<Entries>(); }
    // Given the change items, each [first element, metadata object or null].
    static std::shared_ptr<Entries> createWithAttributes(const kit::Value& attributes);
    std::string className() const override { return "Entries"; }

    kit::Text filepath;
    bool isDeleted { false };
    kit::Value fileid;
    kit::Value bytes;
    kit::Value desc;
    kit::Value fileHash;
    kit::Value isDir;
    kit::Value isShared;
    kit::Value is_team;
    kit::Value lock_uid;
    kit::Value mime_type;
    kit::Value modified;
    kit::Value neid;
    kit::Value nsid;
    kit::Value path;
    kit::Value path_depth;
    kit::Value path_type;
    kit::Value rev;
    kit::Value rev_index;
    kit::Text task_id;
    std::optional<std::vector<std::shared_ptr<Entries>>> entriesArray;
    std::int32_t direction { 0 };
    std::int32_t task_state { 0 };
};

// The grants of a shared folder.
class ShareEntry final : public kit::Object {
public:
    static std::shared_ptr<ShareEntry> create() { return std::make_shared<ShareEntry>(); }
    // Given an array of grant objects.
    static std::shared_ptr<ShareEntry> createWithAttributes(const kit::Value& attributes);
    std::string className() const override { return "ShareEntry"; }

    kit::Value agent_id;
    kit::Value agent_name;
    kit::Value agent_type;
    kit::Value allowed_mask;
    kit::Value denied_mask;
    kit::Value share_id;
    kit::Value is_subteam_inheritable;
    kit::Value mtime;
    kit::Value neid;
    kit::Value nsid;
    kit::Value path;
    kit::Value path_type;
    kit::Value privilege_id;
    kit::Value privilege_name;
    kit::Text task_id;
    std::optional<std::vector<std::shared_ptr<ShareEntry>>> shareArray;
    std::int32_t direction { 0 };
    std::int32_t task_state { 0 };

    void fillFields(const kit::Dict& attributes);
};

// The answer to a mail request.
class EmailResult final : public kit::Object {
public:
    static std::shared_ptr<EmailResult> createWithAttributes(const kit::Value& attributes);
    std::string className() const override { return "EmailResult"; }
    // The record's own description field, which nothing sets.
    std::string description() const override { return "(null)"; }

    kit::Value code;
    kit::Value user;
};

// One directory domain offered for sign-in.
class HVDomain final : public kit::Object {
public:
    // Text fields from "dnName", "domain", "host", "timesid", "type"; numbers become their text.
    static std::shared_ptr<HVDomain> createWithAttributes(const kit::Value& attributes);
    // One record per object of the list, in order; an element that is not an object gives a
    // record without fields.
    static std::vector<std::shared_ptr<HVDomain>> listWithAttributes(const kit::Value& attributes);
    std::string className() const override { return "HVDomain"; }

    kit::Text name;
    kit::Text domain;
    kit::Text host;
    kit::Text timeSid;
    kit::Text type;
};

// What the transfer engine needs to reach the server. The engine reads it from its threads
// while the region lookup replaces the file server, so every field is read and written under
// a lock.
class NetworkParam final : public kit::Object {
public:
    static std::shared_ptr<NetworkParam> createWithServer(kit::Text server, kit::Text fileServer, kit::Text sessionId);
    std::string className() const override { return "NetworkParam"; }

    kit::Text server() const;
    kit::Text fileServer() const;
    kit::Text sessionId() const;
    void setServer(kit::Text server);
    void setFileServer(kit::Text fileServer);
    void setSessionId(kit::Text sessionId);

private:
    mutable std::mutex m_mutex; // guards the three fields
    kit::Text m_server;
    kit::Text m_fileServer;
    kit::Text m_sessionId;
};
