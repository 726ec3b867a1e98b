#pragma once

#include <string>

#include "core/models/hv_model_core.h"

// Base of the records filled from the server's JSON objects. Its fill ignores anything but a
// dictionary, needs a map, turns numbers into their text form and the null marker into
// nothing; every mapped property is written, so a key missing from the dictionary clears it.
class HVBaseModelObject : public HVModelCore {
public:
    std::string className() const override { return "HVBaseModelObject"; }

    void setAttributes(const kit::Value& dataDic) override;

    // "Class:{ [name=value]  [other=nil] }", the properties in map order, then ",custom" when
    // customDescription() has text.
    std::string description() const override;
};
