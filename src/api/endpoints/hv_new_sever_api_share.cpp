// Share links, mailing a link, and the versions of a file.

#include "api/endpoints/hv_new_sever_api.h"

#include <utility>

#include "api/endpoints/hv_new_sever_api_call.h"
#include "kit/foundation/dispatch.h"
#include "kit/foundation/text_values.h"

using namespace HVApiParams;

namespace {

// Decoder handed to call<DeliveryResponse> by the create, info and delete endpoints; it sets the
// reply's deliveries to whatever getDelivery reads from the decoded body.
void parseDeliveries(DeliveryResponse& reply, const kit::Value& body)
{
    reply.deliveries = HVNewSeverApi::getDelivery(body);
}

// Location parameters shared by the delivery and revision endpoints: path_type defaults to "self"
// and from to "" through orDefault, and prefix_neid to "" through text, so all three keys are
// present even when every argument is absent.
kit::Dict spaceParams(const kit::Value& pathType, const kit::Value& from, const kit::Value& prefix_neid)
{
    return kit::Dict { { "path_type", orDefault(pathType, "self") }, { "from", orDefault(from, "") },
        { "prefix_neid", text(prefix_neid, "") } };
}

}

// Sends a POST to /delivery/create/nimbrel joined with path; mode goes as given, password and
// description fall back to "", and parseDeliveries decodes the reply into result.
void HVNewSeverApi::createDeliveryPathType(const kit::Value& pathType, const kit::Value& path, const kit::Value& from,
    const kit::Value& prefix_neid, const kit::Value& expired, const kit::Value& description, const kit::Value& mode,
    const kit::Value& password, bool isCheckedWatermark, Completion<DeliveryResponse> result)
{
    kit::Dict params { { "mode", mode }, { "password", orDefault(password, "") },
        { "description", orDefault(description, "") } };
    params.merge(spaceParams(pathType, from, prefix_neid));
    params.set("is_checked_watermark", flag(isCheckedWatermark));
    // Unlike password and description, expiration is left out of the request entirely when empty.
    setIfNotEmpty(params, "expiration", expired);
    call<DeliveryResponse>("POST", joinPath("/delivery/create/nimbrel", path), std::move(params), SessionTest::Stop,
        true, parseDeliveries, std::move(result));
}

void HVNewSeverApi::getDeliveryInfo(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
    const kit::Value& prefix_neid, Completion<DeliveryResponse> result)
{
    // Only the location parameters go with this GET, and parseDeliveries decodes the reply just as
    // it does for a create.
    call<DeliveryResponse>("GET", joinPath("/delivery/get/nimbrel", path), spaceParams(PathType, from, prefix_neid),
        SessionTest::Stop, false, parseDeliveries, std::move(result));
}

void HVNewSeverApi::deleteDeliveryPathType(const kit::Value& pathType, const kit::Value& path, const kit::Value& from,
    const kit::Value& prefix_neid, Completion<DeliveryResponse> result)
{
    call<DeliveryResponse>("POST", joinPath("/delivery/delete/nimbrel", path), spaceParams(pathType, from, prefix_neid),
        SessionTest::Stop, true, parseDeliveries, std::move(result));
}

// Deletes many share codes in one request sent directly rather than through call<>: beginCall
// comes before sending, and endCall runs in the callback before result. A missing or empty codes
// array never reaches the network.
void HVNewSeverApi::batchDeleteDelivery(const kit::Value& codes, Completion<HttpResponse> result)
{
    const kit::Array* list = codes.array();
    if (!list || list->empty()) {
        // Nothing to delete: answered at once, so that the caller can finish.
        kit::dispatch::main().async([result = std::move(result)] {
            if (result)
                result(HttpResponse::create());
        });
        return;
    }
    std::string joined;
    // All codes go as one comma-joined value of codes[]: codes a1 and b2 become the single value
    // "a1,b2".
    for (const kit::Value& code : *list) {
        if (!joined.empty())
            joined += ',';
        joined += kit::describe(code);
    }
    auto request = makeRequest(2, "/delivery/batch_delete", "POST", kit::Dict { { "codes[]", joined } });
    // The request is held weakly, so the completion does not keep its own request alive; self is
    // held strongly until the callback ends.
    std::weak_ptr<HVHttpClient> weakRequest = request;
    auto self = sharedAs<HVNewSeverApi>();
    beginCall();
    request->sendRequest([self, weakRequest, result = std::move(result)](std::shared_ptr<HttpResponse> answer) {
        // The session is checked only while the request object still exists; the reply is built
        // and result called either way.
        if (auto sent = weakRequest.lock())
            self->checkSession(*answer, sent);
        auto reply = HttpResponse::create();
        reply->setHttpResponse(*answer);
        self->endCall();
        if (result)
            result(reply);
    });
}

void HVNewSeverApi::sendMailWithPathName(const kit::Value& name, bool isfolder, const kit::Value& link,
    const kit::Value& email, const kit::Value& message, Completion<HttpResponse> result)
{
    kit::Dict params { { "link", link }, { "email", email }, { "message", message }, { "name", name },
        { "isfolder", flag(isfolder) } };
    // Every parameter is sent even when absent, and with no decoder result sees only the HTTP
    // outcome; the session test is None here, not the Stop used by the share calls.
    call<HttpResponse>("POST", "/mail/sendlink", std::move(params), SessionTest::None, false, nullptr, std::move(result));
}

// Same request as the overload above, but the reply is returned after sendRequest has filled it,
// and absent values are left out instead of being sent.
std::shared_ptr<HttpResponse> HVNewSeverApi::sendMailWithPathName(const kit::Value& name, bool isfolder,
    const kit::Value& link, const kit::Value& email, const kit::Value& message)
{
    auto self = sharedAs<HVNewSeverApi>();
    // An absent value leaves out its own parameter, not the ones after it.
    kit::Dict params;
    for (const auto& [key, value] : { std::pair<const char*, const kit::Value&> { "link", link }, { "email", email },
             { "message", message }, { "name", name } }) {
        if (!value.isNothing())
            params.set(key, value);
    }
    params.set("isfolder", flag(isfolder));
    auto request = makeRequest(0, "/mail/sendlink", "POST", kit::Value(std::move(params)));
    auto reply = HttpResponse::create();
    sendRequest(request, *reply);
    return reply;
}

void HVNewSeverApi::revisionList(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
    const kit::Value& prefix_neid, const kit::Value& limit, Completion<RevisionResponse> result)
{
    // rev_limit joins the location parameters only when limit is not empty; the decoder sets the
    // reply's revisions from getRevisions.
    kit::Dict params = spaceParams(PathType, from, prefix_neid);
    setIfNotEmpty(params, "rev_limit", limit);
    call<RevisionResponse>("GET", joinPath("/revisions/nimbrel", path), std::move(params), SessionTest::Stop, false,
        [](RevisionResponse& reply, const kit::Value& body) { reply.revisions = getRevisions(body); },
        std::move(result));
}

void HVNewSeverApi::restore(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
    const kit::Value& prefix_neid, const kit::Value& rev, Completion<EntryResponse> result)
{
    kit::Dict params = spaceParams(PathType, from, prefix_neid);
    // rev is tested with isNothing, not for emptiness: a present but empty rev is still sent, and
    // without rev the request carries only the location parameters.
    if (!rev.isNothing())
        params.set("rev", rev);
    call<EntryResponse>("POST", joinPath("/restore/nimbrel", path), std::move(params), SessionTest::Stop, true,
        [](EntryResponse& reply, const kit::Value& body) { reply.entry = getEntry(body); }, std::move(result));
}
