// The note editor's pictures: inserting one from the photo albums (uploaded into the note's
// picture folder) or from the network disk (downloaded; it stays where it is on the server),
// and fetching every picture of a note when it opens.

#include <algorithm>

#include "api/hv_net_work.h"
#include "core/interface/hv_unity_interface.h"
#include "core/interface/pmv_asset_picker.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "core/record/hv_path_components.h"
#include "core/widgets/hv_popover_controller.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/log.h"
#include "kit/foundation/text_values.h"
#include "kit/media/photo_library.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/image_encoding.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/view_controller.h"
#include "preview/note/note_editor.h"
#include "preview/note/page_bridge.h"
#include "store/hv_transfer_info.h"

// The tag lets the alert delegate route the chosen index to doAlertViewInserImage.
void NotePageView::insertImageView()
{
    auto alert = kit::ui::AlertView::create(std::nullopt, std::nullopt,
        std::static_pointer_cast<kit::ui::AlertViewDelegate>(sharedAs<NotePageView>()), HVUnity::getLocalizedString("cancel"),
        { HVUnity::getLocalizedString("From the network disk choose"), HVUnity::getLocalizedString("From the album") });
    alert->setTag(kInsertAlertTag);
    alert->show();
}

void NotePageView::doAlertViewInserImage(long long index)
{
    // The keyboard is dismissed for every answer, including cancel. Index 1 means the network
    // disk, 2 the album, and any other index does nothing more.
    resignFirstResponder();
    if (index == 2) {
        OpenAlbum();
    } else if (index == 1) {
        kit::Array sources;
        if (parentModel)
            sources.append(kit::Value(parentModel));
        // The note's parent record goes as the only source when there is one; otherwise the array
        // is empty.
        HVUIApplication::shardStance()->onAction(3501, kit::Dict { { "sourceFileModels", kit::Value(std::move(sources)) } });
    }
}

void NotePageView::OpenAlbum()
{
    auto picker = PMVAssetPicker::create();
    if (!picker) {
        kit::Log::warning("note editor: no album picker is registered");
        return;
    }
    // One photo at most. Groups with no assets are hidden, and only assets passing isPickableAsset
    // may be ticked.
    picker->maximumNumberOfSelection = 1;
    picker->showEmptyGroups = false;
    picker->assetsFilter = kit::media::AssetsFilter::AllPhotos;
    picker->selectionFilter = &NotePageView::isPickableAsset;
    picker->setDelegate(std::static_pointer_cast<PMVAssetPickerControllerDelegate>(sharedAs<NotePageView>()));

    // Without a main window controller the picker is made but never shown.
    auto main = HVUIApplication::shardStance()->mainViewController.lock();
    if (!main)
        return;
    // The main window's container view when the main window has one, else its whole view.
    auto area = main->perform("mainView").objectAs<kit::ui::View>();
    if (!area)
        area = main->view();
    auto shared = HVPopoverController::popoverController();
    // The shared popover is dismissed without animation and cleared, and then fetched again
    // instead of reusing the earlier handle.
    shared->dismissPopoverAnimated(false);
    HVPopoverController::Clear();
    shared = HVPopoverController::popoverController();
    shared->setDelegate(std::static_pointer_cast<kit::ui::PopoverDelegate>(sharedAs<NotePageView>()));
    shared->setPopoverContentSize({ PMVAssetPicker::kContentWidth, PMVAssetPicker::kContentHeight }, false);
    // Held while shown; released when the picker is cancelled or finishes.
    m_albumPicker = picker;
    kit::Rect bounds = area->bounds();
    // Anchored at a zero-size point in the centre of the area.
    shared->popViewController(picker->viewController(), kit::Rect(bounds.midX(), bounds.midY(), 0, 0), area, 0, true);
}

bool NotePageView::isPickableAsset(const std::shared_ptr<kit::media::Asset>& asset)
{
    // A null asset is never pickable. A photo or video of known kind always is. An unknown kind
    // lasting 4 s is refused, while one lasting 5 s passes.
    return asset && (asset->type() != kit::media::AssetType::Unknown || asset->duration() >= 5);
}

bool NotePageView::willShowViewController(kit::ui::NavigationController&, kit::ui::ViewController& screen, bool)
{
    // A note takes one picture at a time.
    auto item = screen.navigationItem()->rightBarButtonItem();
    // False only when the screen has no right button.
    if (!item)
        return false;
    const std::string key = HVUnity::getLocalizedString("select all");
    kit::Text title = item->title();
    // The title is matched against both the HVUnity translation and the main bundle's translation
    // of the same key.
    if (title == kit::Text(key) || title == kit::Text(kit::Bundle::main().localizedString(key)))
        screen.navigationItem()->setRightBarButtonItem(nullptr);
    return true;
}

bool NotePageView::assetPickerControllerDidCancel(PMVAssetPicker&)
{
    m_albumPicker.reset();
    return true;
}

void NotePageView::assetPickerControllerDidFinishPickingAssets(PMVAssetPicker&, const PMVAssets& assets)
{
    // Released first, even when nothing was picked.
    m_albumPicker.reset();
    if (assets.empty() || !assets.front())
        return;
    // Looked up again by its address: the library may have changed since the picker showed it.
    std::weak_ptr<NotePageView> weak = sharedAs<NotePageView>();
    // Only a weak reference is captured, so an editor gone before the lookup ends is not touched.
    kit::media::PhotoLibrary::create()->assetForURL(
        assets.front()->url(),
        [weak](const std::shared_ptr<kit::media::Asset>& asset) {
            if (auto editor = weak.lock(); editor && asset)
                editor->insertAlbumAsset(asset);
        },
        [](const kit::Error& error) { kit::Log::warning("note editor: the photo cannot be found: " + error.message); });
}

bool NotePageView::isPictureNameTaken(const std::string& name) const
{
    // Checked in this order: names reserved this session, the opened note's records, the page's
    // pictures, then a file already in the local picture folder.
    if (std::find(m_reservedPictureNames.begin(), m_reservedPictureNames.end(), name) != m_reservedPictureNames.end())
        return true;
    for (const auto& [id, record] : htmlImagesDic) {
        if (record && HVPath::lastPathComponent(record->fileName().value_or("")) == name)
            return true;
    }
    for (const auto& picture : NotePageBridge::pictures(*this)) {
        if (HVPath::lastPathComponent(picture.source) == name)
            return true;
    }
    auto path = localImagePathWithImageName(name);
    return path && kit::FileSystem::current().exists(*path);
}

void NotePageView::insertAlbumAsset(const std::shared_ptr<kit::media::Asset>& asset)
{
    std::shared_ptr<kit::ui::Image> image;
    // Only assets of Photo type give an image. Any other type keeps the "not a photo" error and is
    // logged below.
    if (asset->type() == kit::media::AssetType::Photo)
        image = asset->defaultRepresentation().fullScreenImage();
    kit::Result<kit::Data> data = kit::makeError(-1, "not a photo", "note");
    std::string extension = "png";
    if (image) {
        // PNG first; JPEG at full quality only when PNG encoding fails, with the extension
        // following the encoding.
        data = kit::ui::pngRepresentation(*image);
        if (!data) {
            data = kit::ui::jpegRepresentation(*image, 1.0);
            extension = "jpg";
        }
    }
    if (!data) {
        kit::Log::warning("note editor: the photo cannot be encoded: " + data.error().message);
        return;
    }
    // Two photos of the same second would otherwise share one file and one server path.
    std::string name = NoteFormat::albumPictureName(asset->date(), extension, [this](const std::string& candidate) { return isPictureNameTaken(candidate); });
    auto localPath = localImagePathWithImageName(name);
    if (!localPath) {
        kit::Log::warning("note editor: the picture has no place in the note's folder");
        return;
    }
    // Reserved before writing, so a later insert in this session picks another name even if this
    // write fails.
    m_reservedPictureNames.push_back(name);
    auto& files = kit::FileSystem::current();
    // The folder is created with mode 0700 and the file written atomically with mode 0600; a
    // failure at either step stops before any placeholder is shown.
    kit::Status written = files.createDirectories(HVPath::deletingLastPathComponent(*localPath), 0700);
    if (written)
        written = files.writeFileAtomically(*localPath, data.value().view(), 0600);
    if (!written) {
        kit::Log::warning("note editor: the picture cannot be written: " + written.error().message);
        return;
    }
    insertDefaultImage();
    // insertDefaultImage has just set insertingImageIndex, so the id names the placeholder it
    // inserted.
    std::string pictureId = NoteFormat::pictureId(insertingImageIndex);
    std::string serverPath = NoteFormat::pictureServerPath(records(), baseName(), name);
    std::weak_ptr<NotePageView> weak = sharedAs<NotePageView>();
    // The upload starts only after both server folders are requested. Its task is recorded against
    // the picture and among the transfers that "do not save" cancels. Without a connection the
    // callback never runs and the placeholder stays.
    createFolderWithCallBack([weak, localPath = *localPath, serverPath, pictureId] {
        auto editor = weak.lock();
        if (!editor)
            return;
        kit::Text taskId = editor->uploadFile(localPath, serverPath, std::nullopt);
        if (taskId) {
            editor->m_pictureIdByTask.emplace_back(*taskId, pictureId);
            editor->m_picturesSinceSave.insert(*taskId);
        }
    });
}

void NotePageView::SelectImageFinished(const kit::Dict& answer)
{
    auto model = answer.get("model").objectAs<HVFileListModel>();
    if (!model)
        return;
    // Unlike the album path, nothing is written locally; the picture is downloaded from where it
    // is.
    insertDefaultImage();
    std::string pictureId = NoteFormat::pictureId(insertingImageIndex);
    std::weak_ptr<NotePageView> weak = sharedAs<NotePageView>();
    createFolderWithCallBack([weak, model, pictureId] {
        auto editor = weak.lock();
        if (!editor)
            return;
        editor->downloadFile(model, HVTransferDirectionPreview);
        // downloadFile stored the task id on the model; with no id the transfer is not tracked.
        if (auto taskId = model->fileTaskId()) {
            editor->m_pictureIdByTask.emplace_back(*taskId, pictureId);
            editor->m_picturesSinceSave.insert(*taskId);
        }
    });
}

void NotePageView::insertDefaultImage()
{
    if (buttonInsertImage)
        buttonInsertImage->setEnabled(false);
    // Example: if the page answers 3, the placeholder gets pictureId(3) and the counter is raised
    // to 4. A later insert then gets a higher number even if this picture is removed.
    insertingImageIndex = kit::longLongValue(evaluate("RE.getImageCount()"));
    call("RE.insertImage1", { NoteFormat::pictureId(insertingImageIndex), NoteFormat::kLoadingPicture, "", "" });
    // An inserted picture counts as an unsaved change.
    saveButton->setEnabled(true);
    call("RE.setNextimagesuffix", { insertingImageIndex });
}

void NotePageView::createFolderWithCallBack(std::function<void()> callback)
{
    auto network = HVNetWork::shardstance();
    // No connection: no folder is made and the callback is never called.
    if (!network->isConnectionAvailable())
        return;
    auto records = this->records();
    // Created in the order pictureFolders returns them, the second request sent only once the
    // first answers.
    auto folders = NoteFormat::pictureFolders(records, baseName());
    kit::Value pathType(records.pathType());
    kit::Value from(records.from());
    kit::Value prefixNeid(records.prefixNeid());
    // One after the other, whatever each answers: a folder that exists is no obstacle.
    network->newFolderWithPathType(pathType, kit::Value(folders[0]), from, prefixNeid,
        [network, pathType, from, prefixNeid, second = folders[1], callback = std::move(callback)](std::shared_ptr<EntryResponse>) {
            network->newFolderWithPathType(pathType, kit::Value(second), from, prefixNeid,
                [callback](std::shared_ptr<EntryResponse>) {
                    if (callback)
                        callback();
                });
        });
}

void NotePageView::downloadFile(const std::shared_ptr<HVFileListModel>& model, int direction)
{
    if (!model)
        return;
    // The request copies the record's identity and revision. The resulting task id is stored back
    // on the model for callers to read, and kept in taskArray when present.
    auto request = HVTransferInfo::create();
    request->direction = static_cast<HVTransferDirection>(direction);
    request->path = model->fileName();
    request->path_type = model->pathType();
    request->prefix_neid = model->prefix_neid();
    request->neid = model->neid();
    request->from = model->from();
    request->rev = model->fileVersion();
    request->isDir = model->isDir();
    request->fileHash = model->filehash();
    kit::Text taskId = HVTransferManager::addFile(request);
    model->setFileTaskId(taskId);
    if (taskId)
        taskArray.push_back(*taskId);
}

void NotePageView::startDownloadImage()
{
    // A note opened read-only has editing switched off before its pictures are fetched.
    if (!isEnable)
        evaluate("RE.disableEditable()");
    // The plan splits the opened note's pictures into indexes to fetch, ones outside the picture
    // folder, and ids that only get the error picture.
    auto plan = NoteFormat::planFetches(records(), baseName(), htmlImagesDic);
    if (!plan.foreign.empty())
        kit::Log::warning("note editor: " + std::to_string(plan.foreign.size())
            + " pictures name a place outside the note's picture folder: not fetched");
    for (std::size_t index : plan.fetch) {
        const auto& [id, record] = htmlImagesDic[index];
        downloadFile(record, HVTransferDirectionPreview);
        if (auto taskId = record->fileTaskId())
            m_openedPictureByTask.try_emplace(*taskId, id); // the first picture of a task answers for it
        // Each fetched picture shows the loading picture with empty metadata until its transfer
        // reports.
        std::string pictureId = getImageIdWithTaskId(record->fileTaskId());
        call("RE.updateImage", { pictureId, NoteFormat::kLoadingPicture, "" });
    }
    if (!plan.placeholders.empty()) {
        // One call for them all; their metadata stays, so that a save keeps them.
        std::string ids;
        for (const auto& id : plan.placeholders)
            ids += (ids.empty() ? "" : "|") + id;
        call("RE.setImageSources", { ids, NoteFormat::kErrorPicture });
    }
}

void NotePageView::uploadImage(const std::string& localPath)
{
    // Only the local file's name is kept for the server path. The task id is not recorded, unlike
    // an album insert.
    std::string serverPath = NoteFormat::pictureServerPath(records(), baseName(), HVPath::lastPathComponent(localPath));
    uploadFile(localPath, serverPath, std::nullopt);
}
