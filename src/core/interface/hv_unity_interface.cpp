/*
 * Shared helpers for every screen: localised texts, toasts, size and date texts, trimming, cache
 * keys, the settings-bundle server address, root-controller transitions and image drawing. Toasts
 * go to the window returned by a callback stored under g_windowMutex, or to the key window when no
 * callback is set. trim decodes UTF-8 with decodeAt and tests each code point with
 * isHorizontalSpace. image and scaleToSize both build their bitmaps through drawInto.
 * showAlertView sizes its label with textHeight, which fileNameFontHeight also uses to choose a
 * row's extra height.
 */
#include "core/interface/hv_unity_interface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

#include "core/util/hv_util_hash.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/thread_annotations.h"
#include "kit/ui/animation.h"
#include "kit/ui/application.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"
#include "kit/ui/text_layout.h"
#include "kit/ui/view.h"
#include "kit/ui/view_controller.h"
#include "kit/ui/window.h"

namespace HVUnity {

namespace {

// The lock is held for every read and write of the source; readers only copy the function out.
kit::Mutex g_windowMutex;
WindowSource g_windowSource KIT_GUARDED_BY(g_windowMutex);

// One code point of UTF-8 at `at`; its length in `length` (1 for a malformed byte).
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t& length)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The number of bytes after the lead: 0 for ASCII, 1 for 110xxxxx, 2 for 1110xxxx and 3 for
    // 11110xxx. The value 9 marks any other lead, such as a stray continuation byte, as malformed.
    std::size_t needed = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 9;
    length = 1;
    if (needed == 0)
        return lead;
    // The sequence's last byte sits at at + needed and must be inside the text; a truncated
    // sequence yields U+FFFD with length 1.
    if (needed == 9 || at + needed >= text.size())
        return 0xFFFD;
    // Keeps the payload bits of the lead: 0x1F for two-byte, 0x0F for three-byte and 0x07 for
    // four-byte forms. Example: E3 80 80 starts at 0x3, becomes 0xC0, then 0x3000.
    char32_t code = lead & (0x3F >> needed);
    for (std::size_t i = 1; i <= needed; ++i) {
        // A byte that is not a continuation stops decoding; length stays 1, so the caller resumes
        // at the next byte.
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0xFFFD;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    length = needed + 1;
    return code;
}

// Blanks, tabs and the other horizontal space separators; line breaks are not among them.
bool isHorizontalSpace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// Draws `source` into `rect` of a new transparent bitmap of `size` at scale 1 (nearest pixel).
std::shared_ptr<kit::ui::Image> drawInto(const std::shared_ptr<kit::ui::Image>& source, kit::Rect rect, kit::Size size)
{
    kit::ui::Image::Pixels canvas;
    // Negative or fractional sizes round to whole pixels and clamp at 0, which gives an empty
    // bitmap rather than a negative allocation.
    canvas.width = static_cast<int>(std::max(0.0, std::round(size.width)));
    canvas.height = static_cast<int>(std::max(0.0, std::round(size.height)));
    canvas.rgba.assign(static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height) * 4, 0);
    // A null or undecodable source leaves the canvas fully transparent.
    auto decoded = source ? source->pixels() : kit::Result<kit::ui::Image::Pixels>(kit::Error {});
    if (decoded && rect.width() > 0 && rect.height() > 0) {
        const auto& from = decoded.value();
        for (int y = 0; y < canvas.height; ++y) {
            // Samples at pixel centres. With rect.y() = -25 and a height of 150, row 0 reads v =
            // 25.5 / 150 = 0.17. Rows whose v falls outside [0, 1) stay transparent, and this is
            // how image() crops.
            double v = (y + 0.5 - rect.y()) / rect.height();
            if (v < 0 || v >= 1)
                continue;
            // The clamp keeps a v just under 1 from indexing a row past the end of the source.
            int sy = std::min(from.height - 1, static_cast<int>(v * from.height));
            for (int x = 0; x < canvas.width; ++x) {
                double u = (x + 0.5 - rect.x()) / rect.width();
                if (u < 0 || u >= 1)
                    continue;
                int sx = std::min(from.width - 1, static_cast<int>(u * from.width));
                auto in = (static_cast<std::size_t>(sy) * static_cast<std::size_t>(from.width) + static_cast<std::size_t>(sx)) * 4;
                auto out = (static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.width) + static_cast<std::size_t>(x)) * 4;
                std::copy_n(from.rgba.begin() + static_cast<std::ptrdiff_t>(in), 4, canvas.rgba.begin() + static_cast<std::ptrdiff_t>(out));
            }
        }
    }
    return kit::ui::Image::fromPixels(std::move(canvas));
}

}

std::string getLocalizedString(std::string_view key)
{
    return kit::Bundle::main().localizedString(key);
}

void setApplicationWindowSource(WindowSource source)
{
    kit::Locker lock(g_windowMutex);
    g_windowSource = std::move(source);
}

bool hasApplicationWindowSource()
{
    kit::Locker lock(g_windowMutex);
    return static_cast<bool>(g_windowSource);
}

std::shared_ptr<kit::ui::Window> applicationWindow()
{
    WindowSource source;
    {
        kit::Locker lock(g_windowMutex);
        // Copied under the lock and called outside it, so the source never runs with the lock
        // held, even if it reads or replaces the stored source.
        source = g_windowSource;
    }
    if (source)
        return source();
    return kit::ui::Application::shared().keyWindow();
}

void showAlertView(const kit::Text& text)
{
    showAlertView(text, applicationWindow());
}

void showAlertView(const kit::Text& text, const std::shared_ptr<kit::ui::View>& view)
{
    kit::Size area = view ? view->frame().size : kit::Size {};
    // Centred horizontally; the top at (area.height - 150) / 2 places the 80-high box above the
    // middle. With no view the area is 0 by 0, and the box is built but never shown.
    auto box = kit::ui::View::create(kit::Rect((area.width - kToastWidth) / 2, (area.height - 150) / 2, kToastWidth, 80));
    box->layer().cornerRadius = 10;
    box->setBackgroundColor(kit::ui::Color::black());
    box->setAlpha(0.6);

    // The label is 5 points narrower than the box and starts 5 points down, so the text is
    // measured at a width of 195.
    auto label = kit::ui::Label::create(kit::Rect(0, 5, box->frame().width() - 5, 70));
    label->setTextColor(kit::ui::Color::white());
    label->setNumberOfLines(0);
    label->setTextAlignment(kit::ui::TextAlignment::Center);
    label->setText(text);
    box->addSubview(label);

    // The box keeps its top edge and grows downwards with the text.
    double height = textHeight(text, label->font(), static_cast<float>(label->frame().width())).height;
    kit::Rect labelFrame = label->frame();
    labelFrame.size.height = height + 5;
    label->setFrame(labelFrame);
    kit::Rect boxFrame = box->frame();
    boxFrame.size.height = height + 15;
    box->setFrame(boxFrame);

    if (!view)
        return;
    view->addSubview(box);
    // The fade from alpha 0.6 to 0.4 runs for kToastDuration. The completion removes the box
    // whether or not the animation finished, and both closures share ownership of the box.
    kit::ui::Animation::animate(
        kToastDuration, [box] { box->setAlpha(0.4); }, [box](bool) { box->removeFromSuperview(); });
}

kit::Text fileSizeFormat(const kit::Text& bytes)
{
    if (!bytes)
        return std::nullopt;
    // A substring test: any text containing one of these units, such as "1.5MB", comes back
    // unchanged and is not parsed.
    for (std::string_view unit : { "KB", "MB", "GB", "TB" }) {
        if (bytes->find(unit) != std::string::npos)
            return bytes;
    }
    long long n = kit::longLongValue(*bytes);
    // Exactly zero gives "0KB"; every count from 1 to 1024 rounds up to "1KB".
    if (n == 0)
        return std::string("0KB");
    if (n >= 1 && n <= 1024)
        return std::string("1KB");
    // Single precision, as the sizes have always been shown: the steps round alike.
    auto formatted = [](float value, const char* unit) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f%s", static_cast<double>(value), unit);
        return std::string(buffer);
    };
    // Worked cases: 1536 bytes gives 1.5 and "1.5KB". 1048576 gives exactly 1024, which is not
    // above 1024, so the result is "1024.0KB". 2097152 gives 2048 and then "2.0MB". Negative
    // counts miss both shortcuts and print as negative KB.
    float value = static_cast<float>(static_cast<double>(n) * (1.0 / 1024));
    std::string text = formatted(value, "KB");
    for (const char* unit : { "MB", "GB", "TB" }) {
        // Only a value strictly above 1024 moves up a unit. TB is the last unit, so larger values
        // stay in TB with a number above 1024.
        if (!(value > 1024))
            break;
        value = value * (1.0f / 1024);
        text = formatted(value, unit);
    }
    return text;
}

std::string currentDateTime()
{
    // A new formatter is built on every call.
    kit::DateFormatter formatter("yyyy-MM-dd HH:mm:ss");
    return formatter.format(kit::Clock::now());
}

kit::Text trim(const kit::Text& text)
{
    if (!text)
        return std::nullopt;
    std::string_view rest = *text;
    std::size_t begin = 0;
    // Leading pass: advances one whole code point at a time while it is horizontal space. A
    // malformed byte decodes to U+FFFD and stops the pass.
    while (begin < rest.size()) {
        std::size_t length = 1;
        if (!isHorizontalSpace(decodeAt(rest, begin, length)))
            break;
        begin += length;
    }
    std::size_t end = rest.size();
    // Trailing pass: for "a" followed by U+3000 (bytes 61 E3 80 80), end 4 steps back over two
    // continuation bytes to start 1. That decodes as 0x3000 of length 3, and since 1 + 3 equals
    // end, those bytes are dropped, leaving "a".
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(rest[start]) & 0xC0) == 0x80)
            --start;
        std::size_t length = 1;
        // A code point that does not end exactly at end, as when the back step lands in a broken
        // sequence, stops trimming instead of cutting inside it.
        if (!isHorizontalSpace(decodeAt(rest, start, length)) || start + length != end)
            break;
        end = start;
    }
    // Text made only of spaces leaves begin equal to end and gives an empty string, not nil.
    return std::string(rest.substr(begin, end - begin));
}

kit::Text convertUniqueKey(const kit::Text& text)
{
    return HVUtil::createMD5(text);
}

kit::Text getHost(const kit::Text& fallback)
{
    // Reads the settings bundle's Root.plist on every call; a missing file or an unreadable list
    // gives the fallback.
    kit::Text path = kit::Bundle::main().pathForResource("Root", "plist", "Settings.bundle");
    if (!path)
        return fallback;
    auto settings = kit::PropertyList::readFile(*path);
    if (!settings)
        return fallback;
    // The first specifier with that Title and a DefaultValue wins, and its value is turned into
    // text by describe.
    for (const kit::Value& item : settings.value()["PreferenceSpecifiers"].arrayOrEmpty()) {
        if (item["Title"].textOr() != "服务器地址")
            continue;
        const kit::Value& address = item["DefaultValue"];
        if (address.hasValue())
            return kit::describe(address);
    }
    return fallback;
}

void switchViewWithController(const std::shared_ptr<kit::ui::ViewController>& controller, const std::shared_ptr<kit::ui::Window>& window,
    float duration, unsigned options, std::function<void(bool)> completion)
{
    if (!controller || !window)
        return;
    auto previous = window->rootViewController();
    kit::ui::Transform3D noted;
    // The old root's transform is noted before anything changes, and only when its view is already
    // loaded.
    if (previous && previous->isViewLoaded())
        noted = previous->viewIfLoaded()->layer().transform;
    kit::ui::Animation::transition(
        window, duration, options,
        [controller, previous] {
            // Inside the transition, the new view's tag is reset to 0 and the old root's view is
            // taken out of the window.
            controller->view()->setTag(0);
            if (previous && previous->isViewLoaded())
                previous->viewIfLoaded()->removeFromSuperview();
        },
        std::move(completion));
    // Set after the transition has been started: the new view takes the old transform, and only
    // then becomes the window's root.
    controller->view()->layer().transform = noted;
    window->setRootViewController(controller);
}

std::shared_ptr<kit::ui::Image> image(const std::string& path, kit::Size size)
{
    auto source = kit::ui::Image::fromFile(path);
    kit::Size original = source ? source->size() : kit::Size {};
    // An unreadable file reports 0 by 0 and yields a transparent bitmap of the requested size.
    if (original.width <= 0 || original.height <= 0)
        return drawInto(nullptr, {}, size);
    // The larger ratio fills the whole size. A 200 by 100 image fitted into 100 by 100 uses ratio
    // 1 and is drawn at 200 by 100 from x = -50, so 50 points are cut from each side.
    double ratio = std::max(size.width / original.width, size.height / original.height);
    double width = original.width * ratio;
    double height = original.height * ratio;
    return drawInto(source, kit::Rect((size.width - width) / 2, (size.height - height) / 2, width, height), size);
}

std::shared_ptr<kit::ui::Image> scaleToSize(const std::shared_ptr<kit::ui::Image>& image, kit::Size size)
{
    // The rect is the whole canvas, so the aspect ratio is not kept.
    return drawInto(image, kit::Rect(0, 0, size.width, size.height), size);
}

std::shared_ptr<kit::ui::ImageView> animatedImageViewWithFrame(kit::Rect frame, float duration,
    std::vector<std::shared_ptr<kit::ui::Image>> images, std::int32_t repeatCount)
{
    auto view = kit::ui::ImageView::create(frame);
    view->setAnimationDuration(duration);
    view->setAnimationImages(std::move(images));
    view->setAnimationRepeatCount(repeatCount);
    // The view is already animating when it is returned.
    view->startAnimating();
    return view;
}

void borderWithUIView(const std::shared_ptr<kit::ui::View>& view, float cornerRadius, bool masksToBounds, float borderWidth,
    kit::ui::Color borderColor)
{
    // A null view is ignored.
    if (!view)
        return;
    view->layer().cornerRadius = cornerRadius;
    view->layer().masksToBounds = masksToBounds;
    view->layer().borderWidth = borderWidth;
    view->layer().borderColor = borderColor;
}

kit::Size textHeight(const kit::Text& text, const kit::ui::Font& font, float width)
{
    if (!text)
        return {};
    return kit::ui::measureText(*text, font, kit::Size { width, 0 });
}

float fileNameFontHeight(const kit::Text& text, float fontSize, float labelWidth, float fontHeight)
{
    double height = textHeight(text, kit::ui::Font::system(fontSize), labelWidth).height;
    // extra is the height the text needs beyond its first line.
    double extra = height - fontHeight;
    // Worked cases with fontHeight 20: a text 65 high (extra 45) gives 16 * 3 = 48. A text 60 high
    // (extra 40) fails the first test and gives 32. A text 40 high (extra 20) is not above one
    // line and gives 0.
    if (extra > 2 * fontHeight)
        return (fontHeight - 4) * 3;
    // 41 is a fixed bound that does not scale with fontHeight: with fontHeight 30, an extra of 45
    // passes neither test and gives 0.
    if (extra > fontHeight && extra < 41)
        return (fontHeight - 4) * 2;
    return 0;
}

}
