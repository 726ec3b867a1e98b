#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "api/server_records.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

// The one object through which screens and handlers reach the server: the server settings and
// the state of the current session. Requests read the session fields from other threads when
// they are built, so those fields are read and written under one lock, and snapshot() gives
// them as one consistent set.
class HVNetWork final : public kit::Object {
    struct Passkey {};

public:
    struct ServerState {
        kit::Text hostUrl;
        kit::Text fileHostUrl;
        kit::Text sessionid;
        kit::Text csrfString;
    };

    // The facade, made on the first call.
    static std::shared_ptr<HVNetWork> shardstance();
    // The facade when it has been made; nullptr before.
    static std::shared_ptr<HVNetWork> getUserSession();

    explicit HVNetWork(Passkey) { }
    std::string className() const override { return "HVNetWork"; }

    // Loads the server address: the user default "SEVERURL" when it is a non-empty text, else
    // the settings bundle's default server address, else kHVDefaultServerAddress. The session
    // id is not loaded: a process has none before its first sign-in.
    void isSetSeverInfo();
    // Takes the user default "SEVERURL" when it is a non-empty text; otherwise nothing changes.
    void reloadServerInfo();
    // Whether the network is reachable; when it is not, a "Network Error" toast shows in the
    // key window. Main thread.
    bool isConnectionAvailable() const;
    // The signed-in user model's admin bit.
    bool isAdmin() const;
    kit::Text getLoginError() const;
    void setLoginError(kit::Text message);

    ServerState snapshot() const;

    // Operation wrappers, defined in hv_net_work_wrappers.cpp.
    // The address of the server-made preview of a file (no request is sent); nil when none.
    static kit::Text previewImage(const kit::Text& path, const kit::Text& path_type, const kit::Text& from,
        const kit::Text& prefix_neid, const kit::Text& neid, const kit::Text& hash, const kit::Text& rev, const kit::Text& width,
        const kit::Text& height);

    kit::Text hostUrl() const;
    kit::Text fileHostUrl() const;
    kit::Text sessionid() const;
    kit::Text csrfString() const;
    kit::Text userid() const;
    kit::Text userName() const;
    void setHostUrl(kit::Text value);
    void setFileHostUrl(kit::Text value);
    void setSessionid(kit::Text value);
    void setCsrfString(kit::Text value);
    void setUserid(kit::Text value);
    void setUserName(kit::Text value);

    // Stored properties without behaviour, used on the main thread only.
    std::shared_ptr<NetworkParam> netParam;
    kit::Value parseResponseDic;
    std::shared_ptr<kit::MutableArray> browseHistory;
    std::int64_t currentBrowseIndex { 0 };
    kit::Value browsePathParameter;

private:
    mutable std::mutex m_mutex; // guards every m_ field below
    ServerState m_state;
    kit::Text m_userid;
    kit::Text m_userName;
    kit::Text m_loginError;
};

// Where the client goes when neither the user nor the settings name a server.
inline constexpr const char* kHVDefaultServerAddress = "http://127.0.0.1:8080";
