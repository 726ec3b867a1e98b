#pragma once

#include <string>

namespace kit::ui {

// A font by name and size. Headless, every font has the same fixed metrics (see
// docs/text-measurement.md): measurement never depends on font files.
class Font {
public:
    static Font system(double size) { return Font("System", size, false); }
    static Font boldSystem(double size) { return Font("System-Bold", size, true); }
    static Font named(std::string name, double size) { return Font(std::move(name), size, false); }

    const std::string& name() const { return m_name; }
    double pointSize() const { return m_size; }
    bool isBold() const { return m_bold; }
    Font withSize(double size) const { return Font(m_name, size, m_bold); }

    // The height of one line of text.
    double lineHeight() const;
    // The horizontal advance of one character (a Unicode code point).
    double advance(char32_t character) const;

    bool operator==(const Font&) const = default;

private:
    Font(std::string name, double size, bool bold) : m_name(std::move(name)), m_size(size), m_bold(bold) { }

    std::string m_name;
    double m_size { 17 };
    bool m_bold { false };
};

}
