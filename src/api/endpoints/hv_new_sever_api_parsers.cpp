/*
 * Turns decoded reply bodies into model objects for the endpoint files. Most readers first pass
 * the body through isNonErrorObject and give null or an empty result when it is not a dictionary
 * or is typed "error"; the others check only for a dictionary or an array. The two commit readers
 * accept two spellings of the same reply. getVersionResponse copies the transport fields of a file
 * reply before it parses the data as a property list.
 */
#include "api/endpoints/hv_new_sever_api.h"

#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"

bool HVNewSeverApi::isNonErrorObject(const kit::Value& body)
{
    // True only for a dictionary whose "type" is not the text "error", so an array or text body
    // fails this test.
    return body.isDict() && body["type"] != kit::Value("error");
}

std::shared_ptr<HVUserInfo> HVNewSeverApi::getUserInfo(const kit::Value& body)
{
    if (!isNonErrorObject(body))
        return nullptr;
    return HVUserInfo::createWithDataDic(body);
}

std::shared_ptr<Folder_Info> HVNewSeverApi::folderInfo(const kit::Value& body)
{
    if (!isNonErrorObject(body))
        return nullptr;
    return Folder_Info::createWithDataDic(body);
}

std::shared_ptr<AccountInfo> HVNewSeverApi::parseAccountInfo(const kit::Value& body)
{
    if (!isNonErrorObject(body))
        return nullptr;
    auto account = AccountInfo::createWithDataDic(body);
    account->setDomain(body);
    return account;
}

std::shared_ptr<Entry> HVNewSeverApi::getEntry(const kit::Value& body)
{
    if (!isNonErrorObject(body))
        return nullptr;
    return Entry::createWithAttributes(body);
}

std::shared_ptr<ShareEntry> HVNewSeverApi::getShareEntry(const kit::Value& body)
{
    // Takes an array, unlike the other readers, and hands the whole list to ShareEntry.
    if (!body.isArray())
        return nullptr;
    return ShareEntry::createWithAttributes(body);
}

std::shared_ptr<Entry> HVNewSeverApi::getEntryFromSearchResult(const kit::Value& body)
{
    if (!isNonErrorObject(body))
        return nullptr;
    auto result = Entry::create();
    // A missing search_result leaves entryArray empty rather than making the result null.
    for (const kit::Value& hit : body["search_result"].arrayOrEmpty())
        result->entryArray->push_back(Entry::createWithAttributes(hit));
    return result;
}

std::shared_ptr<ErrorInfo> HVNewSeverApi::getErrorInfo(const kit::Value& body)
{
    if (!isNonErrorObject(body))
        return nullptr;
    return ErrorInfo::createWithDataDic(body);
}

std::vector<std::shared_ptr<ErrorInfo>> HVNewSeverApi::getErrorInfoArr(const kit::Value& body)
{
    std::vector<std::shared_ptr<ErrorInfo>> errors;
    if (!isNonErrorObject(body))
        return errors;
    for (const kit::Value& failed : body["failed"].arrayOrEmpty())
        errors.push_back(ErrorInfo::createWithDataDic(failed));
    return errors;
}

std::optional<std::vector<std::shared_ptr<Delivery>>> HVNewSeverApi::getDelivery(const kit::Value& body)
{
    // A single non-error object becomes a one-element list, and an array gives one delivery per
    // element with no check on the elements; an error dictionary or any other value gives nullopt.
    if (isNonErrorObject(body))
        return std::vector { Delivery::createWithAttributes(body) };
    const kit::Array* list = body.array();
    if (!list)
        return std::nullopt;
    std::vector<std::shared_ptr<Delivery>> deliveries;
    for (const kit::Value& element : *list)
        deliveries.push_back(Delivery::createWithAttributes(element));
    return deliveries;
}

std::vector<std::shared_ptr<Revision>> HVNewSeverApi::getRevisions(const kit::Value& body)
{
    std::vector<std::shared_ptr<Revision>> revisions;
    // Empty for anything that is not an array.
    for (const kit::Value& element : body.isArray() ? body.arrayOrEmpty() : kit::Array())
        revisions.push_back(Revision::createWithAttributes(element));
    return revisions;
}

std::shared_ptr<DeltaResponse> HVNewSeverApi::getDeltaResponse(const kit::Value& body)
{
    if (!isNonErrorObject(body))
        return nullptr;
    auto delta = DeltaResponse::create();
    // Fields are copied as raw values without any type check.
    delta->cursor = body["cursor"];
    delta->hasMore = body["has_more"];
    delta->isReset = body["reset"];
    delta->count = body["count"];
    delta->entrys = Entries::createWithAttributes(body["entries"]);
    return delta;
}

std::shared_ptr<CommitResponse> HVNewSeverApi::parseCommit(const kit::Value& body)
{
    // Snake-case form of the reply. neededBlock is always set, and is empty when needed_block is
    // missing; entry is set only when metadata is a dictionary.
    if (!body.isDict())
        return nullptr;
    auto commit = CommitResponse::create();
    commit->neededBlock.emplace();
    commit->uploadId = body["upload_id"];
    for (const kit::Value& hash : body["needed_block"].arrayOrEmpty())
        commit->neededBlock->append(hash);
    if (body["metadata"].isDict())
        commit->entry = Entry::createWithAttributes(body["metadata"]);
    return commit;
}

std::shared_ptr<CommitResponse> HVNewSeverApi::getCommitResponse(const kit::Value& body)
{
    if (!isNonErrorObject(body))
        return nullptr;
    auto commit = CommitResponse::create();
    // Camel-case form; entry is built even when the "entry" member is missing.
    commit->uploadId = body["uploadId"];
    commit->entry = Entry::createWithAttributes(body["entry"]);
    commit->neededBlock = body["neededBlock"].arrayOrEmpty();
    return commit;
}

kit::Array HVNewSeverApi::getEmailArray(const kit::Value& body)
{
    if (!body.isDict())
        return {};
    return body["result"].arrayOrEmpty();
}

std::shared_ptr<VersionResponse> HVNewSeverApi::getVersionResponse(const GetFileResponse& reply)
{
    auto result = VersionResponse::create();
    // The transport fields are copied first, so a reply without data still reports its status and
    // error.
    result->response = reply.response;
    result->errorInfo = reply.errorInfo;
    result->status_code = reply.status_code;
    if (!reply.data)
        return result;
    // Parsed in memory: nothing is written to a shared temporary folder.
    auto parsed = kit::PropertyList::parse(reply.data->view());
    // A property list that fails to parse yields a version built from an empty value rather than
    // no version.
    result->version = Version::createWithAttributes(parsed ? parsed.value() : kit::Value());
    return result;
}

std::shared_ptr<ErrorInfo> HVNewSeverApi::getErrorHttpResponse(const kit::Error& error)
{
    return ErrorInfo::errorInfoWithTransportError(error);
}
