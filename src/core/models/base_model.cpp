/*
 * Fills a record from a dictionary, passing each value on unchanged, and strips line breaks from
 * text.
 */
#include "core/models/base_model.h"

void BaseModel::setAttributes(const kit::Value& dataDic)
{
    // A value that is not a dictionary reads as empty, so without a map nothing is set.
    const kit::Dict& dict = dataDic.dictOrEmpty();
    kit::Dict map;
    if (auto own = attributeMapDictionary()) {
        map = std::move(*own);
    } else {
        for (const auto& [key, value] : dict)
            map.set(key, key);
    }
    for (const auto& [name, key] : map) {
        const std::string* sourceKey = key.text();
        // A map entry whose key is not text sets its property to an empty value.
        setProperty(name, sourceKey ? dict.get(*sourceKey) : kit::Value());
    }
}

std::string BaseModel::cleanString(const kit::Text& text)
{
    std::string result;
    if (!text)
        return result;
    result.reserve(text->size());
    for (char c : *text) {
        if (c != '\n' && c != '\r')
            result += c;
    }
    return result;
}
