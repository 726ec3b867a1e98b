#pragma once

#include <functional>
#include <string>

namespace kit::ui {

// Hears every name asked of Image::named() and whether a picture answered it, so that tests can
// check that the screens ask only for pictures the bundle has (kit::testing::KitTest does).
// Called on the asking thread; an empty function stops it. Apart from image.h, which every
// screen includes, as only tests need it.
void setImageLookupObserver(std::function<void(const std::string& name, bool found)> observer);

}
