/*
 * Draws one transfer row from its record. layoutSubviews reads the record's state, sizes and name,
 * then restyles the labels, the state button and its progress ring, then picks an icon. The icon
 * comes from the file type for non-images, from a thumbnail cached on the record, or from a
 * main-queue step: a photo-album asset for uploads, a local copy for downloads, and a server
 * preview as the fallback. Tapping the state button hands the row to its delegate list first and
 * restyles it afterwards. Every delayed step holds the row weakly and checks that it still shows
 * the same record before touching it.
 */
#include "browser/transfers/transfer_row.h"

#include <cstdlib>
#include <numbers>
#include <string_view>
#include <vector>

#include "api/hv_web_image.h"
#include "core/interface/hv_unity_file_types.h"
#include "core/interface/hv_unity_interface.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_unity_local_copies.h"
#include "core/util/hv_util_sizes.h"
#include "kit/foundation/dispatch.h"
#include "kit/media/photo_library.h"
#include "kit/ui/font.h"
#include "kit/ui/image.h"
#include "kit/ui/image_view.h"
#include "kit/ui/label.h"

using kit::Rect;
using kit::ui::Color;

namespace {

// strtod reads only the leading number, so "2048" gives 2048 and "12.5 MB" gives 12.5. A null
// text, or one with no leading number, gives 0.
double numberAtStart(const kit::Text& text)
{
    return text ? std::strtod(text->c_str(), nullptr) : 0;
}

// Trailing slashes are dropped before the split, so "a/b/" gives "b". A lone "/" and "///" both
// give "/", and a name without a slash comes back whole.
std::string lastPathComponent(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    return slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
}

// Both file states count as an upload when the row chooses between the "uploading" and
// "downloading" texts.
bool isUploadRow(int fileState)
{
    return fileState == HVFileStateUpload || fileState == 9;
}

Color red()
{
    return Color::rgb(1, 0, 0);
}

}

// A new button shows the waiting image and an empty ring until the first layout sets a progress.
std::shared_ptr<CircularProgressButton> CircularProgressButton::create(Rect frame, Color backColor, Color progressColor, double lineWidth)
{
    auto button = kit::ui::makeView<CircularProgressButton>(frame);
    button->backColor = backColor;
    button->progressColor = progressColor;
    button->lineWidth = lineWidth;
    button->setImage(kit::ui::Image::named("Wait_dengdai"));
    return button;
}

// The fraction is stored unclamped; setNeedsDisplay asks for a redraw so the ring follows it.
void CircularProgressButton::setProgress(double progress)
{
    m_progress = progress;
    setNeedsDisplay();
}

void CircularProgressButton::draw(Rect rect)
{
    Button::draw(rect);
    // Headless: the ring from −π/2 to −π/2 + 2π × progress, radius ringRadius(), is not painted.
}

std::shared_ptr<HVTransTableViewCell> HVTransTableViewCell::create()
{
    return kit::ui::makeCell<HVTransTableViewCell>(kit::ui::TableViewCellStyle::Default, kReuseIdentifier);
}

// The subviews sit at fixed frames: the icon at the left, the name above the state and size texts,
// and the state button at the right.
void HVTransTableViewCell::initWithStyle(kit::ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
    iconImage = kit::ui::ImageView::create(Rect(10, 8, 35, 35));
    nameLable = kit::ui::Label::create(Rect(55, 6, 205, 20));
    nameLable->setFont(kit::ui::Font::system(16));
    stateLable = kit::ui::Label::create(Rect(55, 28, 100, 16));
    stateLable->setFont(kit::ui::Font::system(12));
    sizeLable = kit::ui::Label::create(Rect(155, 28, 110, 16));
    sizeLable->setFont(kit::ui::Font::system(12));
    sizeLable->setTextColor(Color::lightGray());
    for (const auto& view : { std::shared_ptr<kit::ui::View>(iconImage), std::shared_ptr<kit::ui::View>(nameLable),
             std::shared_ptr<kit::ui::View>(stateLable), std::shared_ptr<kit::ui::View>(sizeLable) })
        contentView()->addSubview(view);

    stateBtnImage = CircularProgressButton::create(Rect(270, 10, 40, 32), Color::grey(0.865), Color::rgb(96 / 255.0, 147 / 255.0, 254 / 255.0), 2);
    contentView()->addSubview(stateBtnImage);
    // The tap handler holds the row weakly. The button is owned by the row, so a strong capture
    // would keep the row alive through its own subview.
    std::weak_ptr<HVTransTableViewCell> weakSelf = sharedAs<HVTransTableViewCell>();
    stateBtnImage->addHandler(kit::ui::ControlEvent::TouchUpInside, [weakSelf](const std::shared_ptr<kit::ui::Control>&) {
        if (auto self = weakSelf.lock())
            self->actionUpdateState();
    });
}

// Only stores the record. All text, images and progress are applied at the next layout, so a
// reused row never mixes the old transfer's values with the new one's.
void HVTransTableViewCell::currentFileModel(const std::shared_ptr<HVFileListModel>& model)
{
    fileModel = model;
    setNeedsLayout();
}

// With no record the row keeps whatever it showed last.
void HVTransTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    if (!fileModel)
        return;
    // taskId is cached from the record at each layout.
    taskId = fileModel->fileTaskId();
    int state = fileModel->transmissionState();

    kit::Text size = fileModel->fileSize();
    // The size text is hidden while waiting, when there is no size, or when the size starts with
    // 0. For example, "0" or a size with no leading number hides it.
    if (!size || numberAtStart(size) == 0 || state == HVTransmissionStateWaiting) {
        sizeLable->setHidden(true);
    } else {
        sizeLable->setHidden(false);
        if (state == HVTransmissionStateFinished) {
            sizeLable->setText(size);
        } else if (kit::Text done = fileModel->finishSize()) {
            // Progress is done divided by total: a finishSize of "500" against a transFileSize of
            // "2000" fills a quarter of the ring.
            double total = numberAtStart(fileModel->transFileSize());
            // An unknown total shows an empty ring rather than a fraction that is not a number.
            stateBtnImage->setProgress(total > 0 ? numberAtStart(done) / total : 0);
            // Only the integer part of finishSize is formatted. That text is put in front of the
            // record's full size, split by "/".
            long long doneBytes = std::strtoll(done->c_str(), nullptr, 10);
            sizeLable->setText(HVUtil::resultSizeForBytes(doneBytes) + "/" + *size);
        }
    }

    // Both stylers run, and the second one's texts win. For network-lost rows that means the
    // longer connection message and a hidden size text; for finished rows the full size is written
    // again. Text colour is set only by the first styler, except for failed rows.
    creatCellLableState();
    actionSetFileState();
    creatIconImage();
    // The record's name may be a whole path, so only its last component is shown. A missing name
    // shows as empty.
    nameLable->setText(lastPathComponent(fileModel->fileName().value_or("")));
}

// An unknown state returns before anything is touched, so the row keeps its previous image and
// texts.
void HVTransTableViewCell::creatCellLableState()
{
    int state = fileModel->transmissionState();
    const char* image = nullptr;
    const char* text = nullptr;
    switch (state) {
    case HVTransmissionStateWaiting:
        image = "Wait_dengdai";
        text = "Waiting";
        stateBtnImage->setProgress(0);
        break;
    case HVTransmissionStateTransferring:
        image = "Transmission_chuanshu";
        text = isUploadRow(fileModel->fileState()) ? "uploading" : "downloading";
        break;
    case HVTransmissionStatePaused:
        image = "Begin_kaishi";
        text = "time out";
        break;
    case HVTransmissionStateFailed:
        image = "Retry_chongshi";
        text = "Transmission error";
        break;
    case HVTransmissionStateFinished:
        image = "Transmission_chuanshu";
        text = "carry out";
        break;
    case HVTransmissionStateNetworkLost:
        image = "Retry_chongshi";
        text = "Network Error";
        break;
    default:
        return;
    }
    stateBtnImage->setImage(kit::ui::Image::named(image));
    // Finished rows hide the state button, because there is nothing left to pause or resume.
    stateBtnImage->setHidden(state == HVTransmissionStateFinished);
    bool failed = state == HVTransmissionStateFailed || state == HVTransmissionStateNetworkLost;
    stateLable->setTextColor(failed ? red() : Color::lightGray());
    stateLable->setText(HVUnity::getLocalizedString(text));
}

// Also runs right after a tap, once the delegate has changed the state. It re-sets the text and
// image, and clears the button's selection for transferring and paused rows.
void HVTransTableViewCell::actionSetFileState()
{
    int state = fileModel->transmissionState();
    const char* image = nullptr;
    switch (state) {
    case HVTransmissionStateWaiting:
        image = "Wait_dengdai";
        stateLable->setText(HVUnity::getLocalizedString("Waiting"));
        break;
    case HVTransmissionStateTransferring:
        image = "Transmission_chuanshu";
        if (fileModel->fileState() == HVFileStateDownload)
            stateLable->setText(HVUnity::getLocalizedString("downloading"));
        else if (isUploadRow(fileModel->fileState()))
            stateLable->setText(HVUnity::getLocalizedString("uploading"));
        stateBtnImage->setSelected(false);
        break;
    case HVTransmissionStatePaused:
        image = "Begin_kaishi";
        stateLable->setText(HVUnity::getLocalizedString("time out"));
        stateBtnImage->setSelected(false);
        break;
    case HVTransmissionStateFailed:
        image = "Retry_chongshi";
        stateLable->setText(HVUnity::getLocalizedString("Transmission error"));
        stateLable->setTextColor(red());
        break;
    case HVTransmissionStateFinished:
        image = "Transmission_chuanshu";
        stateLable->setText(HVUnity::getLocalizedString("carry out"));
        sizeLable->setText(fileModel->fileSize());
        break;
    case HVTransmissionStateNetworkLost:
        image = "Retry_chongshi";
        stateLable->setText(HVUnity::getLocalizedString("Transfer failed, please check your network connection."));
        sizeLable->setHidden(true);
        break;
    default:
        return;
    }
    stateBtnImage->setImage(kit::ui::Image::named(image));
    stateBtnImage->setHidden(state == HVTransmissionStateFinished);
}

namespace {

// Unlike lastPathComponent, this does not trim trailing slashes: "a/b/" gives an empty name.
std::string lastComponent(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A null text contains nothing.
bool contains(const kit::Text& text, std::string_view part)
{
    return text && text->find(part) != std::string::npos;
}

}

// For a non-image type, the icon is the type's image name with "_80.png" added. When the type has
// no image name, other_80.png is used.
void HVTransTableViewCell::creatIconImage()
{
    const kit::Text& name = fileModel->fileName();
    if (!HVUnity::isImageType(name)) {
        kit::Text base = HVUnity::getImageUrl(fileModel->fileType());
        iconImage->setImage(kit::ui::Image::named(base ? *base + "_80.png" : std::string("other_80.png")));
        return;
    }
    if (auto thumbnail = fileModel->fileThumImage().objectAs<kit::ui::Image>()) {
        iconImage->setImage(thumbnail);
        return;
    }
    // The picture placeholder until the thumbnail arrives.
    iconImage->setImage(kit::ui::Image::named("pic_80.png"));
    // The row is held weakly, so a row dropped before the queued step runs is simply skipped.
    std::weak_ptr<HVTransTableViewCell> weakSelf = std::static_pointer_cast<HVTransTableViewCell>(shared_from_this());
    std::shared_ptr<HVFileListModel> model = fileModel;
    auto fileState = model->fileState();
    bool upload = fileState == HVFileStateUpload || fileState == 9; // 9: a rebuilt upload before its first report
    // The lookup is queued on the main queue, so it runs after the current layout pass has
    // finished.
    kit::dispatch::main().async([weakSelf, model, upload] {
        // A reused row may show another transfer by now: its icon is not this one's.
        auto self = weakSelf.lock();
        if (!self || self->fileModel != model)
            return;
        if (upload) {
            if (contains(model->filePath(), "assets-library"))
                self->showAssetThumbnail();
            else
                self->loadServerPreview();
            return;
        }
        // The local copy is looked up by the record's pathType and "/" followed by the last
        // component of its name. If no readable image is there, the server preview is used.
        auto local = HVUnity::localFileCopyPath(model->pathType(), std::string("/").append(lastComponent(model->fileName().value_or(""))));
        if (auto image = local ? kit::ui::Image::fromFile(*local) : nullptr) {
            self->iconImage->setImage(image);
            return;
        }
        self->loadServerPreview();
    });
}

// The asset address is split out of the path at each '+': "A+B" gives ["A", "B"], and a path
// without '+' gives one part. With exactly two parts the second is used if it holds the asset
// marker. Otherwise the first is used if it holds the marker, and the address stays empty if
// neither does. When the name itself holds the marker, the record's path is set to the name.
void HVTransTableViewCell::showAssetThumbnail()
{
    // A photo-album upload carries its asset address, "+" and the remote path.
    const std::string filePath = fileModel->filePath().value_or("");
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        auto plus = filePath.find('+', start);
        parts.push_back(filePath.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    std::string address;
    if (parts.size() == 2 && parts[1].find("assets-library") != std::string::npos) {
        address = parts[1];
    } else {
        if (parts[0].find("assets-library") != std::string::npos)
            address = parts[0];
        if (contains(fileModel->fileName(), "assets-library"))
            fileModel->setFilePath(fileModel->fileName());
    }
    std::weak_ptr<HVTransTableViewCell> weakSelf = std::static_pointer_cast<HVTransTableViewCell>(shared_from_this());
    std::shared_ptr<HVFileListModel> model = fileModel;
    kit::media::PhotoLibrary::create()->assetForURL(
        address,
        [weakSelf, model](const std::shared_ptr<kit::media::Asset>& asset) {
            // Failed lookups, non-photo assets and assets without a thumbnail leave the
            // placeholder in place. The error handler does nothing.
            if (!asset || asset->type() != kit::media::AssetType::Photo)
                return;
            auto thumbnail = asset->thumbnail();
            if (!thumbnail)
                return;
            // The thumbnail is cached on the record even if the row now shows another transfer, so
            // the record's next layout finds it at the cached-thumbnail check.
            model->setFileThumImage(kit::Value(thumbnail));
            auto self = weakSelf.lock();
            if (self && self->fileModel == model)
                self->iconImage->setImage(thumbnail);
        },
        [](const kit::Error&) {});
}

// The record's cached thumbnail is cleared before the server preview is requested for this icon
// view.
void HVTransTableViewCell::loadServerPreview()
{
    fileModel->setFileThumImage(kit::Value());
    HVWebImage::showPreviewThumbnail(*iconImage, *fileModel, fileModel->fileName());
}

// The delegate changes the transfer's state first, and the restyle then reads the new state.
// Without a delegate, the row only restyles.
void HVTransTableViewCell::actionUpdateState()
{
    if (auto d = delegate.lock())
        d->updateCellofState(*this);
    if (fileModel)
        actionSetFileState();
}
