/*
 * Holds an RGBA colour as four doubles, with named constructors for common greys. The grey helpers
 * set red, green and blue to one value, and equality compares all four components exactly.
 */
#pragma once

namespace kit::ui {

// An RGBA colour, each component in 0...1.
struct Color {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    double alpha { 1 };

    static Color rgb(double red, double green, double blue, double alpha = 1) { return { red, green, blue, alpha }; }
    // A grey of the given brightness.
    static Color grey(double white, double alpha = 1) { return { white, white, white, alpha }; }

    static Color black() { return grey(0); }
    static Color white() { return grey(1); }
    // Clear is black with zero alpha.
    static Color clear() { return grey(0, 0); }
    static Color darkGray() { return grey(1.0 / 3); }
    static Color gray() { return grey(0.5); }
    static Color lightGray() { return grey(2.0 / 3); }

    Color withAlpha(double newAlpha) const { return { red, green, blue, newAlpha }; }

    bool operator==(const Color&) const = default;
};

}
