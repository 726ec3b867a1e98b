#pragma once

namespace kit::ui {

// The way the device is held.
enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

// The way the interface is drawn. Landscape left and right are the device's turned around:
// a device held landscape-left shows the interface landscape-right.
enum class InterfaceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 4,
    LandscapeRight = 3,
};

namespace InterfaceOrientationMask {
    constexpr unsigned Portrait = 1u << 1;
    constexpr unsigned PortraitUpsideDown = 1u << 2;
    constexpr unsigned LandscapeRight = 1u << 3;
    constexpr unsigned LandscapeLeft = 1u << 4;
    constexpr unsigned Landscape = LandscapeLeft | LandscapeRight;
    constexpr unsigned AllButUpsideDown = Portrait | Landscape;
    constexpr unsigned All = AllButUpsideDown | PortraitUpsideDown;
}

inline unsigned maskOf(InterfaceOrientation orientation)
{
    return 1u << static_cast<unsigned>(orientation);
}

inline bool isLandscape(InterfaceOrientation orientation)
{
    return orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
}

}
