#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/geometry.h"
#include "kit/foundation/value.h"
#include "kit/ui/color.h"
#include "kit/ui/font.h"

namespace kit::ui {
class Image;
class ImageView;
class View;
class ViewController;
class Window;
}

// What every screen shares: its texts, short on-screen messages (toasts), the size and date
// texts of file rows, the default server address and a few layout and drawing steps. All of it
// runs on the main thread.
namespace HVUnity {

// The text of `key` in the bundle's "Localizable" table of the current language; the key
// itself when the table lacks it.
std::string getLocalizedString(std::string_view key);

// The application's window, which toasts are added to. The application layer registers where
// it keeps its window; until it does, the key window is used.
using WindowSource = std::function<std::shared_ptr<kit::ui::Window>()>;
void setApplicationWindowSource(WindowSource source);
bool hasApplicationWindowSource();
std::shared_ptr<kit::ui::Window> applicationWindow();

// A toast in the application's window: a black box 200 points wide holding the text, fading
// for 2.0 seconds and then removed. Toasts do not queue; quick successive ones overlap.
void showAlertView(const kit::Text& text);
void showAlertView(const kit::Text& text, const std::shared_ptr<kit::ui::View>& view);
inline constexpr double kToastDuration = 2.0;
inline constexpr double kToastWidth = 200;

// The size text of a byte count given as decimal text: "0KB", "1KB" up to 1024 bytes, then
// "%.1fKB", "%.1fMB", "%.1fGB" or "%.1fTB". A text that already names a unit comes back as it is.
kit::Text fileSizeFormat(const kit::Text& bytes);
// The current local date and time, "yyyy-MM-dd HH:mm:ss".
std::string currentDateTime();
// The text without horizontal white space at both ends (line breaks stay); nil for nil.
kit::Text trim(const kit::Text& text);
// A cache key: the upper-case MD5 hex of the text's UTF-8 bytes.
kit::Text convertUniqueKey(const kit::Text& text);
// The default server address of the settings bundle, or `fallback` when it names none.
kit::Text getHost(const kit::Text& fallback);

// Makes `controller` the window's root inside a transition of the window, keeping the 3D
// transform the previous root's view had.
void switchViewWithController(const std::shared_ptr<kit::ui::ViewController>& controller, const std::shared_ptr<kit::ui::Window>& window,
    float duration, unsigned options, std::function<void(bool)> completion);

// The image file scaled to fill `size`, centred, the overflow cut off; an empty bitmap of the
// size when the file cannot be read.
std::shared_ptr<kit::ui::Image> image(const std::string& path, kit::Size size);
// The image stretched to `size`.
std::shared_ptr<kit::ui::Image> scaleToSize(const std::shared_ptr<kit::ui::Image>& image, kit::Size size);

std::shared_ptr<kit::ui::ImageView> animatedImageViewWithFrame(kit::Rect frame, float duration,
    std::vector<std::shared_ptr<kit::ui::Image>> images, std::int32_t repeatCount);
void borderWithUIView(const std::shared_ptr<kit::ui::View>& view, float cornerRadius, bool masksToBounds, float borderWidth,
    kit::ui::Color borderColor);

// The bounding box of the text in `font`, wrapped at `width`, of unlimited height; 0 by 0 for nil.
kit::Size textHeight(const kit::Text& text, const kit::ui::Font& font, float width);
// The height a file row adds so that a long name wraps onto a second or third line, with
// `fontHeight` the height of one line.
float fileNameFontHeight(const kit::Text& text, float fontSize, float labelWidth, float fontHeight);

}
