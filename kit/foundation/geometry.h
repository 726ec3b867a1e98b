/*
 * Plain value types for layout: points, sizes, insets, rectangles and index paths, each compared
 * member by member. A Rect may hold a negative width or height; its min and max edges sort origin
 * and far edge, while isEmpty calls any non-positive side empty.
 */
#pragma once

#include <algorithm>

namespace kit {

// Points, sizes and rectangles in points (the screen's scale turns them into pixels).
struct Point {
    double x { 0 };
    double y { 0 };
    bool operator==(const Point&) const = default;
};

struct Size {
    double width { 0 };
    double height { 0 };
    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top { 0 };
    double left { 0 };
    double bottom { 0 };
    double right { 0 };
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double width, double height) : origin { x, y }, size { width, height } { }
    Rect(Point o, Size s) : origin(o), size(s) { }

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open: Rect(0, 0, 10, 10) holds (0, 0) but not (10, 5).
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(const Rect& other) const
    {
        // Rects that only touch at an edge don't intersect, and an empty rect meets nothing.
        return !isEmpty() && !other.isEmpty() && minX() < other.maxX() && other.minX() < maxX()
            && minY() < other.maxY() && other.minY() < maxY();
    }
    // Width loses 2 * dx, so a dx above half the width leaves a negative width, which isEmpty
    // reports.
    Rect insetBy(double dx, double dy) const { return { origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy }; }
    Rect offsetBy(double dx, double dy) const { return { origin.x + dx, origin.y + dy, size.width, size.height }; }

    bool operator==(const Rect&) const = default;
};

// A row in a section, as tables and collection views address their items.
struct IndexPath {
    long long section { 0 };
    long long row { 0 };
    // Orders by section first, then row.
    auto operator<=>(const IndexPath&) const = default;
};

}
