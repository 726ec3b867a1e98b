#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class HVFileListModel;
namespace kit::services {
class MessagingDelegate;
}

// What the start-up and the controller's handlers ask of pieces that other layers or later
// work provide: the push client's launch report, the update check, the share manager, the
// browse session. Each hook is empty until its owner fills it at start-up; an empty hook does
// nothing, and one that answers answers its failure value (NO, nil). Main thread.
struct HVAppSeams {
    // The push client sees the launch options.
    std::function<void(const kit::Dict& launchOptions)> handleLaunching;
    // Sets up the update checker with the server address and the version file's path, and
    // starts the check.
    std::function<void(const kit::Text& host, const std::string& method)> checkNewVersion;
    // The share manager, the messaging kit's delegate for its replies.
    std::function<std::shared_ptr<kit::services::MessagingDelegate>()> shareManager;
    // Forgets the browse session of the signed-out user.
    std::function<void()> clearUserSession;
    // Pauses every transfer of one direction (0 uploads, 1 downloads, 2 previews).
    std::function<void(int direction)> pauseAllTransfer;
    // The note editor takes an image picked in the destination picker's select mode. While
    // nobody has filled it, the image goes to the preview pane as action 4002.
    std::function<void(const std::shared_ptr<HVFileListModel>& image)> selectImageForNote;

    // The names of the hooks still empty; none in the running program.
    std::vector<std::string> emptyHooks() const;

    static HVAppSeams& shared();
    // Empties every hook (tests).
    static void reset();
};

// The one instance of a class of a higher layer, reached without including it: that layer
// registers a factory that answers its instance with kit::ClassRegistry under
// "<class>.<accessor>" ("HVTransformView.transformViewInstance"). nullptr while nobody has.
std::shared_ptr<kit::Object> hvSharedInstance(std::string_view className, std::string_view accessor);
