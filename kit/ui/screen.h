#pragma once

#include "kit/foundation/geometry.h"
#include "kit/ui/orientation.h"

namespace kit::ui {

// The tablet's screen: 1024 × 768 points in landscape (768 × 1024 in portrait), two pixels
// per point. It starts in landscape.
class Screen {
public:
    static Screen& main();

    Rect bounds() const;
    double scale() const { return 2; }
    InterfaceOrientation interfaceOrientation() const { return m_interface; }
    DeviceOrientation deviceOrientation() const { return m_device; }

    // The device turns (a test drives it). When the key window's root controller allows the
    // matching interface orientation, the interface follows: shown controllers (the root's,
    // what they present, and the content of visible popovers) are told will-rotate, the window
    // and its root view take the new bounds, then will-animate and did-rotate. Face up, face
    // down and unknown keep the interface as it is.
    void rotate(DeviceOrientation orientation, double duration = 0.4);

private:
    DeviceOrientation m_device { DeviceOrientation::LandscapeLeft };
    InterfaceOrientation m_interface { InterfaceOrientation::LandscapeRight };
};

}
