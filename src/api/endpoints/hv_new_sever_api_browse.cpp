// Listings, search, folder creation, delete, move, copy, restore and folder information.

#include "api/endpoints/hv_new_sever_api.h"

#include <string_view>
#include <utility>

#include "api/endpoints/hv_new_sever_api_call.h"
#include "core/util/hv_util_text.h"
#include "kit/foundation/text_values.h"

using namespace HVApiParams;

namespace {

// Root name put in every batch item and destination dictionary; the path prefixes below spell the
// same name inline.
constexpr const char* kRoot = "nimbrel";

// Shared parse step: entry stays null when the body is not a dictionary or is typed "error".
void parseEntry(EntryResponse& reply, const kit::Value& body)
{
    reply.entry = HVNewSeverApi::getEntry(body);
}

// One ErrorInfo per element of the body's "failed" array; empty when nothing failed or the body is
// an error object.
void parseFailures(BatchResponse& reply, const kit::Value& body)
{
    reply.errorInfos = HVNewSeverApi::getErrorInfoArr(body);
}

// The "json" parameter of a batch operation: one JSON object, members in the order given.
kit::Dict batchParams(const kit::Dict& body)
{
    // The dictionary is turned into text by HVUtil::dictionaryToString and travels as a single
    // form value, not as separate parameters.
    return kit::Dict { { "json", kit::Value(HVUtil::dictionaryToString(kit::Value(body))) } };
}

// Zero for anything that is not an array, so a missing path list builds no batch items.
std::size_t countOf(const kit::Value& list)
{
    const kit::Array* array = list.array();
    return array ? array->size() : 0;
}

}

// Reads or lists the entry at withPath under the root. include_deleted, list and with_seed go as
// "true"/"false", limit as decimal text and content_type as "" when absent; the rest are sent only
// when not empty. SessionTest::GoOn lets an expired session post its notification and still reach
// result, and the listing flag is set on the request.
void HVNewSeverApi::metaDatawithPathType(const kit::Value& pathType, const kit::Value& withPath, bool withIsIncludeDel,
    const kit::Value& strType, const kit::Value& from, const kit::Value& prefix_neid, bool with_seed, bool list,
    std::int64_t limit, const kit::Value& offset, const kit::Value& sortBy, const kit::Value& orderBy,
    Completion<EntryResponse> result)
{
    kit::Dict params { { "include_deleted", flag(withIsIncludeDel) }, { "list", flag(list) },
        { "with_seed", flag(with_seed) }, { "limit", std::to_string(limit) }, { "content_type", orDefault(strType, "") } };
    setTextIfNotEmpty(params, "prefix_neid", prefix_neid);
    setIfNotEmpty(params, "offset", offset);
    setIfNotEmpty(params, "sort", sortBy);
    setIfNotEmpty(params, "orderby", orderBy);
    setIfNotEmpty(params, "path_type", pathType);
    setIfNotEmpty(params, "from", from);
    // joinPath drops a trailing slash, and it is put back only when keepsListingTrailingSlash is
    // set and the caller's text ended in one: "docs/" gives "/metadata/nimbrel/docs/", and "docs"
    // gives "/metadata/nimbrel/docs".
    std::string target = joinPath("/metadata/nimbrel", withPath);
    const std::string* given = withPath.text();
    if (keepsListingTrailingSlash && given && !given->empty() && given->back() == '/')
        target += '/';
    call<EntryResponse>("GET", target, std::move(params), SessionTest::GoOn, false, parseEntry, std::move(result), true);
}

// Same listing addressed by neid: the path is always /metadata/nimbrel/root, and path and
// content_type move into parameters that are left out when empty. prefix_neid and neid go as
// description text, so the number 42 is sent as "42".
void HVNewSeverApi::metaDatawithPathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& neid,
    bool isIncludeDel, const kit::Value& strType, const kit::Value& from, const kit::Value& prefix_neid, bool with_seed,
    bool list, std::int64_t limit, const kit::Value& offset, const kit::Value& sortBy, const kit::Value& orderBy,
    Completion<EntryResponse> result)
{
    kit::Dict params { { "include_deleted", flag(isIncludeDel) }, { "list", flag(list) },
        { "with_seed", flag(with_seed) }, { "limit", std::to_string(limit) } };
    setTextIfNotEmpty(params, "prefix_neid", prefix_neid);
    setTextIfNotEmpty(params, "neid", neid);
    setIfNotEmpty(params, "offset", offset);
    setIfNotEmpty(params, "sort", sortBy);
    setIfNotEmpty(params, "orderby", orderBy);
    setIfNotEmpty(params, "path_type", pathType);
    setIfNotEmpty(params, "path", withPath);
    setIfNotEmpty(params, "content_type", strType);
    // A from equal to the text "null" is left out entirely rather than sent.
    if (from != kit::Value("null"))
        setIfNotEmpty(params, "from", from);
    call<EntryResponse>("GET", "/metadata/nimbrel/root", std::move(params), SessionTest::GoOn, false, parseEntry,
        std::move(result), true);
}

// Builds the same parameters as the neid listing and returns only the request description. It does
// not send it or count a call; from goes as description text, and no sort or orderby is set.
kit::net::Request HVNewSeverApi::getmetaDataRequest(const kit::Value& pathType, const kit::Value& withPath,
    bool withIsIncludeDel, const kit::Value& strType, const kit::Value& from, const kit::Value& prefix_neid,
    const kit::Value& neid, bool with_seed, bool list, std::int64_t limit, const kit::Value& offset) const
{
    kit::Dict params { { "include_deleted", flag(withIsIncludeDel) }, { "list", flag(list) },
        { "with_seed", flag(with_seed) }, { "limit", std::to_string(limit) }, { "content_type", orDefault(strType, "") } };
    setTextIfNotEmpty(params, "prefix_neid", prefix_neid);
    setTextIfNotEmpty(params, "neid", neid);
    setTextIfNotEmpty(params, "from", from);
    setIfNotEmpty(params, "offset", offset);
    setIfNotEmpty(params, "path_type", pathType);
    setIfNotEmpty(params, "path", withPath);
    return makeRequest(2, "/metadata/nimbrel/root", "GET", kit::Value(std::move(params)))->request;
}

void HVNewSeverApi::deltaWithCursor(const kit::Value& cursor, const kit::Value& path_type, const kit::Value& path,
    const kit::Value& from, Completion<DeltaResponse> result)
{
    // Each of the three keys is always present, as "" when absent; the path is the delta prefix
    // joined with path.
    kit::Dict params { { "cursor", orDefault(cursor, "") }, { "path_type", orDefault(path_type, "") },
        { "from", orDefault(from, "") } };
    // Without an error the completion gets the reply the change list builds, in place of the first.
    call<DeltaResponse>("POST", joinPath("/delta/nimbrel", path), std::move(params), SessionTest::Stop, false, nullptr,
        [result = std::move(result)](std::shared_ptr<DeltaResponse> reply) {
            if (!result)
                return;
            // An error reply goes out unchanged. Otherwise the raw response text is parsed again
            // here, since call was given no parse step.
            if (reply->errorInfo) {
                result(reply);
                return;
            }
            // When the body is not a dictionary or is typed "error", getDeltaResponse gives null
            // and result receives a null pointer.
            kit::Value body = HVUtil::getJsonData(kit::Data::fromString(reply->response.value_or("")));
            result(getDeltaResponse(body));
        });
}

void HVNewSeverApi::searchWithPathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& from,
    const kit::Value& prefix_neid, const kit::Value& orderBy, const kit::Value& withContent,
    Completion<EntryResponse> result)
{
    // orderby defaults to "name"; query is added only when withContent is present.
    kit::Dict params { { "path_type", orDefault(pathType, "") }, { "orderby", orDefault(orderBy, "name") },
        { "from", orDefault(from, "") } };
    if (!withContent.isNothing())
        params.set("query", withContent);
    setTextIfNotEmpty(params, "prefix_neid", prefix_neid);
    call<EntryResponse>("GET", joinPath("/search/nimbrel", withPath), std::move(params), SessionTest::Stop, false,
        parseEntry, std::move(result));
}

void HVNewSeverApi::newFolderWithPathType(const kit::Value& pathType, const kit::Value& withPath,
    const kit::Value& from, const kit::Value& prefix_neid, Completion<EntryResponse> result)
{
    kit::Dict params { { "path_type", orDefault(pathType, "") }, { "from", orDefault(from, "") } };
    setTextIfNotEmpty(params, "prefix_neid", prefix_neid);
    // The folder path is trimmed of blanks and line breaks at both ends before joining, so " New "
    // creates "/fileops/create_folder/nimbrel/New". Because writes is true, a status of 400 or
    // more without an error body becomes an error.
    call<EntryResponse>("POST", joinPath("/fileops/create_folder/nimbrel", kit::Value(trimmedText(withPath))),
        std::move(params), SessionTest::Stop, true, parseEntry, std::move(result));
}

// One dictionary per element of WithPath, reading the other lists at the same index; a shorter or
// missing list leaves that field at its default. path_type falls back to "self", from, neid and
// prefix_neid to "" as description text, and rev is set only when a rev list was given. For
// example, two paths with pathTypes ["share"] give path_type "share" and then "self".
kit::Array HVNewSeverApi::dictofWithPathType(const kit::Value& pathTypes, const kit::Value& WithPath,
    const kit::Value& from, const kit::Value& neid, const kit::Value& prefix_neid, const kit::Value& rev)
{
    kit::Array items;
    for (std::size_t i = 0; i < countOf(WithPath); ++i) {
        kit::Dict item;
        item.set("path", element(WithPath, i));
        item.set("path_type", given(pathTypes) ? orDefault(element(pathTypes, i), "self") : kit::Value("self"));
        item.set("from", text(element(from, i), ""));
        item.set("neid", text(element(neid, i), ""));
        item.set("prefix_neid", text(element(prefix_neid, i), ""));
        item.set("root", kRoot);
        if (given(rev))
            item.set("rev", orDefault(element(rev, i), ""));
        items.append(kit::Value(std::move(item)));
    }
    return items;
}

// Same item shape without neid; from and prefix_neid pass through orDefault, so a value that is
// not text is kept as it stands instead of being described.
kit::Array HVNewSeverApi::dictofWithPathType(const kit::Value& pathTypes, const kit::Value& WithPath,
    const kit::Value& from, const kit::Value& prefix_neid, const kit::Value& rev)
{
    kit::Array items;
    for (std::size_t i = 0; i < countOf(WithPath); ++i) {
        kit::Dict item;
        item.set("path", element(WithPath, i));
        item.set("path_type", given(pathTypes) ? orDefault(element(pathTypes, i), "self") : kit::Value("self"));
        item.set("from", orDefault(element(from, i), ""));
        item.set("prefix_neid", orDefault(element(prefix_neid, i), ""));
        item.set("root", kRoot);
        if (given(rev))
            item.set("rev", orDefault(element(rev, i), ""));
        items.append(kit::Value(std::move(item)));
    }
    return items;
}

void HVNewSeverApi::batchDeletePathType(const kit::Value& pathTypes, const kit::Value& WithPath, const kit::Value& from,
    const kit::Value& neid, const kit::Value& prefix_neid, bool ignore_share, Completion<BatchResponse> result)
{
    // Items go under "pathes" with no rev; ignore_share is added as "true" only when set and is
    // otherwise absent.
    kit::Dict body { { "pathes", dictofWithPathType(pathTypes, WithPath, from, neid, prefix_neid, kit::Value()) } };
    if (ignore_share)
        body.set("ignore_share", "true");
    call<BatchResponse>("POST", "/fileops/batch_delete", batchParams(body), SessionTest::Stop, true, parseFailures,
        std::move(result));
}

void HVNewSeverApi::deleteFilePathType(const kit::Value& pathType, const kit::Value& withPath, const kit::Value& from,
    const kit::Value& neid, const kit::Value& prefix_neid, bool ignore_share, Completion<EntryResponse> result)
{
    // Unlike the batch form, from, neid and prefix_neid are always sent, as "" when absent, and
    // ignore_share always goes as "true" or "false".
    kit::Dict params { { "path_type", orDefault(pathType, "") }, { "from", text(from, "") }, { "neid", text(neid, "") },
        { "prefix_neid", text(prefix_neid, "") }, { "ignore_share", flag(ignore_share) } };
    call<EntryResponse>("POST", joinPath("/fileops/delete/nimbrel", withPath), std::move(params), SessionTest::Stop, true,
        parseEntry, std::move(result));
}

void HVNewSeverApi::batchMoveWithUrlsPathType(const kit::Value& pathTypes, const kit::Value& WithPath,
    const kit::Value& from, const kit::Value& neid, const kit::Value& prefix_neid, const kit::Value& dstPathType,
    const kit::Value& disPath, const kit::Value& disFrom, const kit::Value& disPrefix_neid, const kit::Value& dis_neid,
    bool ignore_share, Completion<BatchResponse> result)
{
    // The destination gets prefix_neid and neid only when disPrefix_neid is present; a dis_neid
    // given alone is not sent. Source items carry no rev.
    kit::Dict to { { "path", disPath }, { "path_type", dstPathType }, { "from", text(disFrom, "") }, { "root", kRoot } };
    if (!disPrefix_neid.isNothing()) {
        to.set("prefix_neid", text(disPrefix_neid, ""));
        to.set("neid", text(dis_neid, ""));
    }
    kit::Dict body { { "from", dictofWithPathType(pathTypes, WithPath, from, neid, prefix_neid, kit::Value()) },
        { "to", kit::Value(std::move(to)) } };
    if (ignore_share)
        body.set("ignore_share", "true");
    call<BatchResponse>("POST", "/fileops/batch_move", batchParams(body), SessionTest::Stop, true, parseFailures,
        std::move(result));
}

void HVNewSeverApi::batchCopyWithSrcPathType(const kit::Value& pathTypes, const kit::Value& WithPath,
    const kit::Value& from, const kit::Value& neid, const kit::Value& prefix_neid, const kit::Value& rev,
    const kit::Value& dstPathType, const kit::Value& disPath, const kit::Value& disFrom,
    const kit::Value& disPrefix_neid, Completion<BatchResponse> result)
{
    // The destination never takes a neid, and its from defaults through orDefault. With no rev
    // list an empty one is passed, so given() holds and each item gets rev "" at its index.
    kit::Dict to { { "path", disPath }, { "path_type", dstPathType }, { "from", orDefault(disFrom, "") }, { "root", kRoot } };
    if (!disPrefix_neid.isNothing())
        to.set("prefix_neid", text(disPrefix_neid, ""));
    // The revisions list is always given, so every item names the version it copies.
    kit::Value revisions = given(rev) ? rev : kit::Value(kit::Array {});
    kit::Dict body { { "from", dictofWithPathType(pathTypes, WithPath, from, neid, prefix_neid, revisions) },
        { "to", kit::Value(std::move(to)) } };
    call<BatchResponse>("POST", "/fileops/batch_copy", batchParams(body), SessionTest::Stop, true, parseFailures,
        std::move(result));
}

void HVNewSeverApi::moveWithSrcPathType(const kit::Value& srcPathType, const kit::Value& srcPath,
    const kit::Value& srcFrom, const kit::Value& srcNeid, const kit::Value& srcPrefix_neid,
    const kit::Value& dstPathType, const kit::Value& dstPath, const kit::Value& dstFrom,
    const kit::Value& ditPrefix_neid, bool ignore_share, Completion<EntryResponse> result)
{
    // Single move sent as flat from_ and to_ parameters. Every key is always present: the text
    // ones go as "" when absent, and the paths and path types as given.
    kit::Dict params { { "root", kRoot }, { "from_path", srcPath }, { "from_path_type", srcPathType },
        { "from_from", text(srcFrom, "") }, { "from_neid", text(srcNeid, "") },
        { "from_prefix_neid", text(srcPrefix_neid, "") }, { "to_path", dstPath }, { "to_path_type", dstPathType },
        { "to_from", orDefault(dstFrom, "") }, { "to_prefix_neid", text(ditPrefix_neid, "") },
        { "ignore_share", flag(ignore_share) } };
    call<EntryResponse>("POST", "/fileops/move", std::move(params), SessionTest::Stop, true, parseEntry,
        std::move(result));
}

void HVNewSeverApi::unDeleteFolderPathType(const kit::Value& pathType, const kit::Value& path, const kit::Value& from,
    const kit::Value& prefix_neid, Completion<EntryResponse> result)
{
    // path_type defaults to "self" here, where the delete sends "".
    kit::Dict params { { "path_type", orDefault(pathType, "self") }, { "from", orDefault(from, "") },
        { "prefix_neid", text(prefix_neid, "") } };
    call<EntryResponse>("POST", joinPath("/fileops/undelete/nimbrel", path), std::move(params), SessionTest::Stop, true,
        parseEntry, std::move(result));
}

void HVNewSeverApi::batchPurgeWithPathType(const kit::Value& pathTypes, const kit::Value& WithPath,
    const kit::Value& from, const kit::Value& prefix_neid, Completion<BatchResponse> result)
{
    // Uses the overload without neid, so purge items never carry one.
    kit::Dict body { { "pathes", dictofWithPathType(pathTypes, WithPath, from, prefix_neid, kit::Value()) } };
    call<BatchResponse>("POST", "/fileops/batch_purge", batchParams(body), SessionTest::Stop, true, parseFailures,
        std::move(result));
}

void HVNewSeverApi::getFolderInfo(const kit::Value& path, const kit::Value& PathType, const kit::Value& from,
    const kit::Value& prefix_neid, Completion<FolderInfoResponse> result)
{
    kit::Dict params { { "path_type", orDefault(PathType, "self") }, { "from", orDefault(from, "") },
        { "prefix_neid", text(prefix_neid, "") } };
    // folderInfo is null when the body is not a dictionary or is typed "error".
    call<FolderInfoResponse>("GET", joinPath("/info/nimbrel", path), std::move(params), SessionTest::Stop, false,
        [](FolderInfoResponse& reply, const kit::Value& body) { reply.folderInfo = folderInfo(body); },
        std::move(result));
}
