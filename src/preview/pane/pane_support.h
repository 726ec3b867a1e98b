#pragma once

// What the preview pane's spine (preview_pane.cpp) and its displays (displays.cpp) share: a few
// readings of the shown record and the pane's geometry. Internal to the pane.

#include <cstdint>
#include <memory>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/record/hv_file_list_model.h"
#include "kit/foundation/geometry.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

namespace preview_pane {

using Record = std::shared_ptr<HVFileListModel>;

inline constexpr double kTitleBarHeight = 64;
inline constexpr double kDetailInset = 394; // the left bar and the list column

std::string text(std::string_view key);
kit::Rect screenBounds();
std::int32_t maskOf(const Record& model);
bool isOffline(const Record& model);
std::string lastComponent(const kit::Text& path);
// The extension as written, without the dot.
std::string extensionOf(const std::string& path);
bool isOneOf(const std::string& value, std::initializer_list<const char*> choices);
bool isPresentationOrPdf(const std::string& extension);
std::string fileURL(const std::string& path);
std::shared_ptr<kit::Object> appDelegate();
void showMessage(const std::string& message);

}
