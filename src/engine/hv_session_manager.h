#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/dispatch.h"
#include "kit/foundation/result.h"
#include "kit/foundation/value.h"
#include "kit/net/operation.h"
#include "store/hv_transfer_info.h"

// The engine's one session for its metadata requests and upload commits: replies are handled
// on the main thread, where the tasks that asked live (a queue of the session's own would add
// a thread hop to every request of every transfer). Server certificates are verified as for every other
// request; a server that asks for a client certificate gets the configured identity.
class HVSessionManager final {
public:
    using OnReply = std::function<void(kit::net::Operation& operation)>;

    static HVSessionManager& sessionManagerInstance();

    // A serial queue of the session's own, for work that must leave the main thread (the
    // direction does not matter).
    std::shared_ptr<kit::dispatch::Queue> getSessionManager(HVTransferDirection direction = HVTransferDirectionUpload);
    // Sends the request; `onReply` runs on the main thread with the finished exchange
    // (transport failures and error statuses included).
    std::shared_ptr<kit::net::Operation> send(kit::net::Request request, OnReply onReply);

    // Checks that the PKCS#12 bytes open with the passphrase; 0 on success, else an error code.
    static int extractP12Data(const kit::Data& certificate, const std::string& passphrase);
    // Offers the identity in the PKCS#12 file to servers that ask for a client certificate.
    // The passphrase comes from the settings, never from the program, and is never logged.
    static kit::Status useClientIdentity(const std::string& p12Path, const std::string& passphrase);

private:
    HVSessionManager() = default;
    std::shared_ptr<kit::dispatch::Queue> m_queue;
    std::once_flag m_once;
};
