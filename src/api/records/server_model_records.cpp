/*
 * Supplies the property maps that the generic fill uses for the user, folder, account and login
 * records, plus the account's domain reader. Each map pairs a property name with the JSON key it
 * is filled from. Where the two differ the map renames, for example uid from "user_id" and
 * timeCreate from "ctime".
 */
#include "api/records/server_model_records.h"

std::optional<kit::Dict> HVUserInfo::attributeMapDictionary() const
{
    // "loginTime" names no property of the record: the fill skips it.
    return kit::Dict { { "accountId", "account_id" }, { "ctime", "ctime" }, { "email", "email" },
        { "emailChk", "email_chk" }, { "location", "location" }, { "mobile", "mobile" }, { "mobileChk", "mobile_chk" },
        { "passwordChangeable", "password_changeable" }, { "photo", "photo" }, { "quota", "quota" },
        { "status", "status" }, { "uid", "user_id" }, { "role", "role" }, { "used", "used" },
        { "userName", "user_name" }, { "userSlug", "user_slug" }, { "loginTime", "loginTime" }, { "host", "host" } };
}

std::optional<kit::Dict> Folder_Info::attributeMapDictionary() const
{
    return kit::Dict { { "dir_num", "dir_num" }, { "file_num", "file_num" }, { "size", "size" }, { "mtime", "mtime" },
        { "owner", "owner" } };
}

std::optional<kit::Dict> AccountInfo::attributeMapDictionary() const
{
    // The four times take longer names: "ctime", "etime", "mtime" and "stime" fill timeCreate,
    // timeExpire, timeModify and timeStart.
    return kit::Dict { { "_id", "_id" }, { "complete_trial_task", "complete_trial_task" }, { "company", "company" },
        { "contact", "contact" }, { "timeCreate", "ctime" }, { "default_user_quota", "default_user_quota" },
        { "description_en", "description_en" }, { "email", "email" }, { "timeExpire", "etime" },
        { "industry", "industry" }, { "mobile", "mobile" }, { "timeModify", "mtime" }, { "name", "name" },
        { "name_en", "name_en" }, { "phone", "phone" }, { "scale", "scale" }, { "status", "status" },
        { "timeStart", "stime" }, { "type", "type" }, { "website", "website" } };
}

void AccountInfo::setDomain(const kit::Value& account)
{
    const kit::Value& domain = account["domain"];
    // When the account or its "domain" entry is not a dictionary, both domain levels keep their
    // earlier values rather than being cleared.
    if (!account.isDict() || !domain.isDict())
        return;
    // Each level is stored as the raw value, so a missing key gives an empty value.
    first_level_domain = domain["first_level"];
    second_level_domain = domain["second_level"];
}

std::optional<kit::Dict> LoginUser::attributeMapDictionary() const
{
    // The login's "_id" property is filled from the server's "id" key, unlike AccountInfo, which
    // reads "_id" itself.
    return kit::Dict { { "_id", "id" }, { "name", "name" }, { "pass", "pass" }, { "guid", "guid" } };
}
