/*
 * Builds the reference-shared list and dictionary: each wraps a value collection, describes itself
 * as that content, and compares by content only against an object of the same class.
 */
#include "kit/foundation/mutable_collections.h"

#include "kit/foundation/text_values.h"

namespace kit {

std::shared_ptr<MutableArray> MutableArray::create(Array content)
{
    // The Passkey argument lets make_shared call the public constructor while only create() can
    // name the key.
    return std::make_shared<MutableArray>(Passkey {}, std::move(content));
}

std::string MutableArray::description() const
{
    return describe(Value(m_content));
}

bool MutableArray::isEqual(const Object& other) const
{
    if (this == &other)
        return true;
    // The dynamic_cast means a list never equals a dictionary or any other Object, even with
    // matching content.
    auto* array = dynamic_cast<const MutableArray*>(&other);
    return array && array->m_content == m_content;
}

std::shared_ptr<MutableDict> MutableDict::create(Dict content)
{
    return std::make_shared<MutableDict>(Passkey {}, std::move(content));
}

std::string MutableDict::description() const
{
    return describe(Value(m_content));
}

bool MutableDict::isEqual(const Object& other) const
{
    if (this == &other)
        return true;
    auto* dict = dynamic_cast<const MutableDict*>(&other);
    return dict && dict->m_content == m_content;
}

}
