#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/result.h"

namespace kit::ui {

// One argument of a bridge call: a string, a number, a boolean or null (undefined reads as
// null).
class ScriptValue {
public:
    enum class Kind { Null, Bool, Number, String };

    ScriptValue() = default;
    ScriptValue(std::nullptr_t) { }
    ScriptValue(bool value) : m_kind(Kind::Bool), m_number(value ? 1 : 0) { }
    ScriptValue(int value) : m_kind(Kind::Number), m_number(value) { }
    ScriptValue(long long value) : m_kind(Kind::Number), m_number(static_cast<double>(value)) { }
    ScriptValue(double value) : m_kind(Kind::Number), m_number(value) { }
    ScriptValue(std::string value) : m_kind(Kind::String), m_text(std::move(value)) { }
    ScriptValue(std::string_view value) : m_kind(Kind::String), m_text(value) { }
    ScriptValue(const char* value) : m_kind(Kind::String), m_text(value ? value : "") { }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isString() const { return m_kind == Kind::String; }
    bool isNumber() const { return m_kind == Kind::Number; }
    // A string as given; a number or boolean as a script prints it ("3", "0.5", "true");
    // null as "null".
    std::string text() const;
    // A number as is; a string read as a script's Number() would, NaN when it is not one.
    double number() const;

    // The literal that evaluates to this value: strings in double quotes with every quote,
    // backslash, control character, line separator and angle bracket escaped.
    std::string literal() const;

    bool operator==(const ScriptValue&) const = default;

private:
    Kind m_kind { Kind::Null };
    double m_number { 0 };
    std::string m_text;
};

// A call of a page function, `name.path(arg, ...)`, or a bare property path (`arguments`
// empty and `isCall` false).
struct ScriptCall {
    std::string function;
    std::vector<ScriptValue> arguments;
    bool isCall { false };
};

// The small script grammar the page model understands: a dotted name, optionally called
// with literal arguments (strings in single or double quotes with the usual escapes,
// numbers, true, false, null, undefined), and an optional ";". Anything else (expressions,
// several statements, calls as arguments) is an error, so an argument can never become code.
Result<ScriptCall> parseScriptCall(std::string_view script);

// Builds the text of a call whose arguments are literals, e.g.
// scriptCall("RE.updateImage", { id, path, meta }). Never paste values into a script by hand.
std::string scriptCall(std::string_view function, std::initializer_list<ScriptValue> arguments);
std::string scriptCall(std::string_view function, const std::vector<ScriptValue>& arguments);

}
