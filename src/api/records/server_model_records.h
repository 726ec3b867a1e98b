/*
 * Declares four model records built on HVBaseModelObject: the signed-in user, a folder's
 * statistics, the enterprise account and a user record. Each record names its properties once in
 * an X-macro list, and HV_MODEL_PROPERTIES expands that list inside the class into the stored
 * properties and their setters. Every record also has the same three parts: a static factory that
 * hands the decoded value to HVModelCore's template, a className that returns the class's own
 * name, and the attribute map the model base fills properties through. Only AccountInfo has more,
 * keeping two domain levels as decoded values that setDomain fills.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/models/hv_base_model_object.h"
#include "kit/foundation/value.h"

// Records filled through the model base's map: numbers become their text, the null marker
// becomes nil.

// The signed-in user. "used" and "quota" are bytes.
#define HV_USER_INFO_PROPERTIES(X)                                                                                     \
    X(Text, accountId, setAccountId)                                                                                   \
    X(Text, ctime, setCtime)                                                                                           \
    X(Text, email, setEmail)                                                                                           \
    X(Text, emailChk, setEmailChk)                                                                                     \
    X(Text, location, setLocation)                                                                                     \
    X(Text, mobile, setMobile)                                                                                         \
    X(Text, mobileChk, setMobileChk)                                                                                   \
    X(Text, passwordChangeable, setPasswordChangeable)                                                                 \
    X(Text, photo, setPhoto)                                                                                           \
    X(Text, quota, setQuota)                                                                                           \
    X(Text, status, setStatus)                                                                                         \
    X(Text, uid, setUid)                                                                                               \
    X(Text, role, setRole)                                                                                             \
    X(Text, used, setUsed)                                                                                             \
    X(Text, host, setHost)                                                                                             \
    X(Text, userName, setUserName)                                                                                     \
    X(Text, userSlug, setUserSlug)                                                                                     \
    X(Text, watermark_enable, setWatermark_enable)                                                                     \
    X(Text, is_open_watermark, setIs_open_watermark)

// Every entry in the list above is declared Text, so numeric fields such as ctime, quota and used
// come back as the text of their number.
class HVUserInfo final : public HVBaseModelObject {
public:
    // Takes any decoded value, not only a dictionary. Instantiating the core's template on
    // HVUserInfo is what makes it build and fill this exact type.
    static std::shared_ptr<HVUserInfo> createWithDataDic(const kit::Value& dataDic)
    {
        return HVModelCore::createWithDataDic<HVUserInfo>(dataDic);
    }
    // Returns the literal class name, as every record in this header does.
    std::string className() const override { return "HVUserInfo"; }
    // The map through which the model base fills the properties listed above.
    std::optional<kit::Dict> attributeMapDictionary() const override;

    // Expands HV_USER_INFO_PROPERTIES for this class and its base. A new property is added as one
    // more X line in that list and needs nothing here.
    HV_MODEL_PROPERTIES(HVUserInfo, HVBaseModelObject, HV_USER_INFO_PROPERTIES)
};

// Statistics of a folder.
#define HV_FOLDER_INFO_PROPERTIES(X)                                                                                   \
    X(Text, dir_num, setDir_num)                                                                                       \
    X(Text, file_num, setFile_num)                                                                                     \
    X(Text, size, setSize)                                                                                             \
    X(Text, mtime, setMtime)                                                                                           \
    X(Text, owner, setOwner)

// dir_num, file_num and size are Text like every other field here, so counts and sizes arrive as
// digits in text.
class Folder_Info final : public HVBaseModelObject {
public:
    static std::shared_ptr<Folder_Info> createWithDataDic(const kit::Value& dataDic)
    {
        return HVModelCore::createWithDataDic<Folder_Info>(dataDic);
    }
    std::string className() const override { return "Folder_Info"; }
    std::optional<kit::Dict> attributeMapDictionary() const override;

    // Same expansion as the user record, driven by HV_FOLDER_INFO_PROPERTIES.
    HV_MODEL_PROPERTIES(Folder_Info, HVBaseModelObject, HV_FOLDER_INFO_PROPERTIES)
};

// The enterprise account.
#define HV_ACCOUNT_INFO_PROPERTIES(X)                                                                                  \
    X(Text, _id, set_id)                                                                                               \
    X(Text, complete_trial_task, setComplete_trial_task)                                                               \
    X(Text, company, setCompany)                                                                                       \
    X(Text, contact, setContact)                                                                                       \
    X(Text, timeCreate, setTimeCreate)                                                                                 \
    X(Text, default_user_quota, setDefault_user_quota)                                                                 \
    X(Text, description_en, setDescription_en)                                                                         \
    X(Text, email, setEmail)                                                                                           \
    X(Text, timeExpire, setTimeExpire)                                                                                 \
    X(Text, industry, setIndustry)                                                                                     \
    X(Text, mobile, setMobile)                                                                                         \
    X(Text, timeModify, setTimeModify)                                                                                 \
    X(Text, name, setName)                                                                                             \
    X(Text, name_en, setName_en)                                                                                       \
    X(Text, phone, setPhone)                                                                                           \
    X(Text, scale, setScale)                                                                                           \
    X(Text, status, setStatus)                                                                                         \
    X(Text, timeStart, setTimeStart)                                                                                   \
    X(Text, type, setType)                                                                                             \
    X(Text, website, setWebsite)

// The account's time fields (timeCreate, timeExpire, timeModify, timeStart) are Text like the
// rest. Only the two domain levels below keep a decoded value's own kind.
class AccountInfo final : public HVBaseModelObject {
public:
    static std::shared_ptr<AccountInfo> createWithDataDic(const kit::Value& dataDic)
    {
        return HVModelCore::createWithDataDic<AccountInfo>(dataDic);
    }
    std::string className() const override { return "AccountInfo"; }
    std::optional<kit::Dict> attributeMapDictionary() const override;

    // Expands the twenty account properties. The domain fields below are not in the list, so the
    // model base's map never fills them.
    HV_MODEL_PROPERTIES(AccountInfo, HVBaseModelObject, HV_ACCOUNT_INFO_PROPERTIES)

    // From the account object's "domain" object, as decoded; nothing changes unless both are
    // dictionaries.
    void setDomain(const kit::Value& account);
    // A kit::Value rather than Text, so it can hold the decoded object itself. Only setDomain
    // writes it.
    kit::Value first_level_domain;
    // Held as a decoded value for the same reason as first_level_domain.
    kit::Value second_level_domain;
};

// A user record.
#define HV_LOGIN_USER_PROPERTIES(X)                                                                                    \
    X(Text, _id, set_id)                                                                                               \
    X(Text, name, setName)                                                                                             \
    X(Text, pass, setPass)                                                                                             \
    X(Text, guid, setGuid)

// Its four properties, pass among them, are plain Text like the other records' fields.
class LoginUser final : public HVBaseModelObject {
public:
    static std::shared_ptr<LoginUser> createWithDataDic(const kit::Value& dataDic)
    {
        return HVModelCore::createWithDataDic<LoginUser>(dataDic);
    }
    std::string className() const override { return "LoginUser"; }
    std::optional<kit::Dict> attributeMapDictionary() const override;

    // Expands HV_LOGIN_USER_PROPERTIES for this class and its base.
    HV_MODEL_PROPERTIES(LoginUser, HVBaseModelObject, HV_LOGIN_USER_PROPERTIES)
};
