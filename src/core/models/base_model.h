#pragma once

#include <string>

#include "core/models/hv_model_core.h"

// Base of the file record. Its fill passes values on as they are (numbers stay numbers, the
// null marker stays) and, without a map, fills each key of the dictionary into the property
// of the same name.
class BaseModel : public HVModelCore {
public:
    std::string className() const override { return "BaseModel"; }

    void setAttributes(const kit::Value& dataDic) override;

    // The text without any "\n" or "\r"; nil gives "".
    static std::string cleanString(const kit::Text& text);
};
