#pragma once

#include <string>

namespace kit::ui {

// What the device says about itself.
struct Device {
    static std::string model() { return "Tablet"; }
    static std::string systemName() { return "kit"; }
    // The platform version the client believes it runs on; its integer part gates
    // version-dependent behaviour.
    static std::string systemVersion() { return "9.3"; }
};

}
