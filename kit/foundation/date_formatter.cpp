/*
 * Formats and parses dates with ICU's C API, using one UDateFormat per formatter built from a
 * pattern, a time zone and a locale. Each formatter owns a State with its own mutex. Changing the
 * pattern or zone, copying or assigning rebuilds the UDateFormat through open(), and a failed
 * build leaves it null, so format and parse return empty. The device zone is found once from TZ,
 * /etc/localtime or /etc/timezone and cached under a global mutex. At that point it is also
 * installed as ICU's default zone, together with a fixed default locale, and zone names ICU does
 * not know fall back to the device zone or to UTC.
 */
#include "kit/foundation/date_formatter.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include "kit/foundation/device_locale.h"
#include "kit/foundation/thread_annotations.h"

namespace kit {

namespace {

std::optional<std::u16string> toUtf16(std::string_view text)
{
    // The limit keeps text.size() + 1 within int32_t for ICU. Since UTF-8 never yields more UTF-16
    // units than it has bytes, the buffer is large enough.
    if (text.size() > std::size_t(INT32_MAX / 2))
        return std::nullopt;
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), int32_t(out.size()), &length, text.data(), int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(std::size_t(length));
    return out;
}

std::string toUtf8(const UChar* text, int32_t length)
{
    // Each UTF-16 unit becomes at most three UTF-8 bytes (a surrogate pair of two units gives
    // four), so length * 3 plus one byte always suffices.
    std::string out(std::size_t(length) * 3 + 1, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &written, text, length, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(std::size_t(written));
    return out;
}

// The zone's canonical spelling when ICU knows it as a real zone.
std::optional<std::string> knownZone(std::string_view id)
{
    auto id16 = toUtf16(id);
    if (!id16 || id16->empty())
        return std::nullopt;
    UChar canonical[128];
    UBool isSystem = false;
    UErrorCode status = U_ZERO_ERROR;
    // The id is accepted only when ICU reports it as a system zone; an empty or unconvertible id
    // is refused before this call.
    ucal_getCanonicalTimeZoneID(id16->data(), int32_t(id16->size()), canonical, 128, &isSystem, &status);
    if (U_FAILURE(status) || !isSystem)
        return std::nullopt;
    return std::string(id);
}

// "/usr/share/zoneinfo/Asia/Shanghai" -> "Asia/Shanghai".
std::string zoneFromPath(const std::string& path)
{
    auto at = path.find("zoneinfo/");
    // 9 is the length of "zoneinfo/", and a path without it gives an empty string.
    return at == std::string::npos ? std::string() : path.substr(at + 9);
}

std::string machineTimeZone()
{
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string id = tz;
        // A leading ':', as in TZ=":Europe/Paris", is dropped. A path is resolved through links
        // before its zoneinfo part is taken, and when that yields nothing, the path as written is
        // tried.
        if (id.front() == ':')
            id.erase(0, 1);
        if (!id.empty() && id.front() == '/') {
            std::error_code error;
            auto resolved = std::filesystem::weakly_canonical(id, error);
            id = zoneFromPath(error ? id : resolved.string());
            if (id.empty())
                id = zoneFromPath(std::string(tz));
        }
        // A POSIX rule ("CST-8") or a name ICU does not know: UTC, never the host's guess.
        return knownZone(id).value_or("UTC");
    }
    std::error_code error;
    auto link = std::filesystem::read_symlink("/etc/localtime", error);
    // A plain file here, instead of a link into zoneinfo, gives an error or no known zone, and the
    // next source is tried.
    if (!error) {
        if (auto zone = knownZone(zoneFromPath(link.string())))
            return *zone;
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line)) {
        // Trailing blanks and a CR are trimmed, so a line like "Europe/Berlin\r" still matches.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (auto zone = knownZone(line))
            return *zone;
    }
    return "UTC";
}

Mutex g_defaultsMutex; // also guards ICU's default zone and locale
std::optional<std::string> g_deviceZone KIT_GUARDED_BY(g_defaultsMutex);

// Sets ICU's process-wide default zone and locale, and an unconvertible name falls back to UTC.
// Status is reset between the calls so that a failure of the first does not stop the second.
void applyDefaultsLocked(const std::string& zone) KIT_REQUIRES(g_defaultsMutex)
{
    auto zone16 = toUtf16(zone).value_or(u"UTC");
    UErrorCode status = U_ZERO_ERROR;
    ucal_setDefaultTimeZone(zone16.c_str(), &status);
    status = U_ZERO_ERROR;
    uloc_setDefault(DateFormatter::kPosixLocale, &status);
}

std::string deviceZoneLocked() KIT_REQUIRES(g_defaultsMutex)
{
    // The machine's zone is looked up on first use only, and ICU's defaults are installed only
    // then. Later changes on the machine are seen only after setDefaultTimeZoneForTesting.
    if (!g_deviceZone) {
        g_deviceZone = machineTimeZone();
        applyDefaultsLocked(*g_deviceZone);
    }
    return *g_deviceZone;
}

}

struct DateFormatter::State {
    mutable Mutex mutex; // one UDateFormat is not thread-safe
    std::string pattern KIT_GUARDED_BY(mutex);
    std::string zone KIT_GUARDED_BY(mutex);
    std::string locale KIT_GUARDED_BY(mutex);
    UDateFormat* format KIT_GUARDED_BY(mutex) { nullptr };

    ~State()
    {
        Locker lock(mutex);
        close();
    }

    void close() KIT_REQUIRES(mutex)
    {
        if (format)
            udat_close(format);
        format = nullptr;
    }

    void open() KIT_REQUIRES(mutex)
    {
        // The old UDateFormat is released first, so any failure below leaves format null and
        // isValid() false.
        close();
        auto pattern16 = toUtf16(pattern);
        auto zone16 = toUtf16(zone);
        if (!pattern16 || !zone16)
            return;
        // The Gregorian calendar is forced unless the locale already carries @ keywords, so
        // "de_DE" becomes "de_DE@calendar=gregorian".
        std::string icuLocale = locale.find('@') == std::string::npos ? locale + "@calendar=gregorian" : locale;
        UErrorCode status = U_ZERO_ERROR;
        format = udat_open(UDAT_PATTERN, UDAT_PATTERN, icuLocale.c_str(), zone16->data(), int32_t(zone16->size()),
            pattern16->data(), int32_t(pattern16->size()), &status);
        if (U_FAILURE(status)) {
            close();
            return;
        }
        // Strict parsing: text that does not fit the pattern fails instead of being adjusted.
        udat_setLenient(format, false);
    }
};

DateFormatter DateFormatter::forDisplay(Style date, Style time, std::string_view timeZone)
{
    std::string skeleton;
    // Each style adds skeleton fields, so a Medium date with a Short time gives "yMMMdjmm", and
    // two None styles give an empty skeleton.
    switch (date) {
    case Style::None: break;
    case Style::Short: skeleton += "yyMd"; break;
    case Style::Medium: skeleton += "yMMMd"; break;
    case Style::Long: skeleton += "yMMMMd"; break;
    }
    switch (time) {
    case Style::None: break;
    case Style::Short: skeleton += "jmm"; break;
    case Style::Medium: skeleton += "jmmss"; break;
    case Style::Long: skeleton += "jmmssz"; break;
    }
    return forDisplay(skeleton, timeZone);
}

DateFormatter DateFormatter::forDisplay(std::string_view skeleton, std::string_view timeZone)
{
    return DateFormatter(displayDatePattern(skeleton), timeZone, DeviceLocale::identifier());
}

DateFormatter::DateFormatter(std::string pattern, std::string_view timeZone, std::string locale)
    : m_state(std::make_unique<State>())
{
    // The global mutex is released before this formatter's state is filled, so the two locks are
    // never held together.
    std::string device;
    {
        kit::Locker lock(g_defaultsMutex);
        device = deviceZoneLocked();
    }
    m_state->pattern = std::move(pattern);
    // An unknown or empty zone means the device zone, and an empty locale means kPosixLocale.
    m_state->zone = knownZone(timeZone).value_or(device);
    m_state->locale = locale.empty() ? std::string(kPosixLocale) : std::move(locale);
    m_state->open();
}

DateFormatter::DateFormatter(const DateFormatter& other) : m_state(std::make_unique<State>())
{
    kit::Locker lock(other.m_state->mutex);
    m_state->pattern = other.m_state->pattern;
    m_state->zone = other.m_state->zone;
    m_state->locale = other.m_state->locale;
    m_state->open();
}

DateFormatter& DateFormatter::operator=(const DateFormatter& other)
{
    if (this != &other) {
        // One lock at a time: two formatters assigned to each other on two threads cannot
        // deadlock.
        std::string pattern, zone, locale;
        {
            Locker lock(other.m_state->mutex);
            pattern = other.m_state->pattern;
            zone = other.m_state->zone;
            locale = other.m_state->locale;
        }
        Locker lock(m_state->mutex);
        m_state->pattern = std::move(pattern);
        m_state->zone = std::move(zone);
        m_state->locale = std::move(locale);
        m_state->open();
    }
    return *this;
}

DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(Date date) const
{
    // ICU takes milliseconds since 1970, and a NaN or infinite date formats as an empty string.
    double millis = date.secondsSince1970 * 1000.0;
    if (!std::isfinite(millis))
        return {};
    kit::Locker lock(m_state->mutex);
    if (!m_state->format)
        return {};
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = udat_format(m_state->format, millis, buffer, 128, nullptr, &status);
    // On overflow ICU reports the length it needs, and the second call uses a buffer one unit
    // longer.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        std::u16string large(std::size_t(length) + 1, u'\0');
        status = U_ZERO_ERROR;
        length = udat_format(m_state->format, millis, large.data(), int32_t(large.size()), nullptr, &status);
        return U_SUCCESS(status) ? toUtf8(large.data(), length) : std::string();
    }
    return U_SUCCESS(status) ? toUtf8(buffer, length) : std::string();
}

std::optional<Date> DateFormatter::parse(std::string_view text) const
{
    auto text16 = toUtf16(text);
    if (!text16 || text16->empty())
        return std::nullopt;
    kit::Locker lock(m_state->mutex);
    if (!m_state->format)
        return std::nullopt;
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate millis = udat_parse(m_state->format, text16->data(), int32_t(text16->size()), &position, &status);
    // The whole text must be consumed, so trailing characters after a matching date make the parse
    // fail.
    if (U_FAILURE(status) || position != int32_t(text16->size()))
        return std::nullopt;
    return Date::fromSeconds(millis / 1000.0);
}

std::string DateFormatter::pattern() const
{
    kit::Locker lock(m_state->mutex);
    return m_state->pattern;
}

std::string DateFormatter::timeZone() const
{
    kit::Locker lock(m_state->mutex);
    return m_state->zone;
}

std::string DateFormatter::locale() const
{
    kit::Locker lock(m_state->mutex);
    return m_state->locale;
}

bool DateFormatter::isValid() const
{
    kit::Locker lock(m_state->mutex);
    return m_state->format != nullptr;
}

void DateFormatter::setPattern(std::string pattern)
{
    kit::Locker lock(m_state->mutex);
    m_state->pattern = std::move(pattern);
    m_state->open();
}

void DateFormatter::setTimeZone(std::string_view timeZone)
{
    // The device zone is read under the global mutex before this state's mutex is taken, so only
    // one lock is held at a time.
    std::string device = deviceTimeZone();
    kit::Locker lock(m_state->mutex);
    m_state->zone = knownZone(timeZone).value_or(device);
    m_state->open();
}

std::string DateFormatter::deviceTimeZone()
{
    kit::Locker lock(g_defaultsMutex);
    return deviceZoneLocked();
}

void DateFormatter::setDefaultTimeZoneForTesting(std::string_view timeZone)
{
    kit::Locker lock(g_defaultsMutex);
    // An empty name rereads the machine's zone, and an unknown name becomes UTC. Formatters
    // already made keep the zone they stored.
    g_deviceZone = timeZone.empty() ? machineTimeZone() : knownZone(timeZone).value_or("UTC");
    applyDefaultsLocked(*g_deviceZone);
}

}
