#pragma once

#include <array>
#include <cmath>

#include "kit/foundation/geometry.h"

namespace kit::ui {

// A 2D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a { 1 }, b { 0 }, c { 0 }, d { 1 }, tx { 0 }, ty { 0 };

    static AffineTransform identity() { return {}; }
    static AffineTransform rotation(double radians)
    {
        return { std::cos(radians), std::sin(radians), -std::sin(radians), std::cos(radians), 0, 0 };
    }
    static AffineTransform scale(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
    static AffineTransform translation(double x, double y) { return { 1, 0, 0, 1, x, y }; }

    bool isIdentity() const { return *this == AffineTransform {}; }
    // The rotation this transform applies, in radians.
    double angle() const { return std::atan2(b, a); }
    Point apply(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }

    bool operator==(const AffineTransform&) const = default;
};

// A layer's 4x4 transform, row-major as the platform lays it out (m11 m12 ... m44).
struct Transform3D {
    std::array<double, 16> m { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

    static Transform3D identity() { return {}; }
    static Transform3D rotation(double radians) // about the z axis
    {
        Transform3D t;
        t.m[0] = std::cos(radians);
        t.m[1] = std::sin(radians);
        t.m[4] = -std::sin(radians);
        t.m[5] = std::cos(radians);
        return t;
    }
    static Transform3D fromAffine(const AffineTransform& t)
    {
        Transform3D r;
        r.m[0] = t.a;
        r.m[1] = t.b;
        r.m[4] = t.c;
        r.m[5] = t.d;
        r.m[12] = t.tx;
        r.m[13] = t.ty;
        return r;
    }
    bool isIdentity() const { return *this == Transform3D {}; }

    bool operator==(const Transform3D&) const = default;
};

}
