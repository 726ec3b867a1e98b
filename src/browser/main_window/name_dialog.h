#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/value.h"
#include "kit/ui/text_field.h"

class HVFileListModel;
namespace kit::ui {
class Button;
class Label;
}

// The dialog in which the user types a name: rename an item (mode 0), create a folder (1), a
// plain-text file (2) or a note (3). It checks the name, asks the action controller to act, and
// hands its opener the result dictionary ("ButtonType", "FolderActionCode", "FileListModel",
// "Result", "ViewController"); in modes 0 to 2 the opener closes it. In mode 3 it closes itself
// and tells its delegate ("confirmAction:" with the name, "cancelAction"). Made from the layout
// "HVFileDialogView". Main thread.
class HVFileDialogViewController final : public HVBaseViewController, public kit::ui::TextFieldDelegate {
public:
    static constexpr const char* kNibName = "HVFileDialogView";
    enum Mode : std::int64_t { Rename = 0, NewFolder = 1, NewText = 2, NewNote = 3 };
    // Names of this many UTF-16 units or more are refused (mode 3: kNoteNameLimit).
    static constexpr std::size_t kNameLimit = 256;
    static constexpr std::size_t kNoteNameLimit = 126;

    std::string className() const override { return "HVFileDialogViewController"; }
    const kit::SelectorTable& selectors() const override;

    void OnNavigateFrom(const kit::Dict& params) override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    void ConfirmButton_Click();
    void CancleButton_Click();
    void ReceiveNewFolderNetResult(const kit::Dict& answer);
    void ReceiveRenameNetResult(const kit::Dict& answer);
    void selectAllText();

    // The starting name of a rename: a file's full path without the extension of its last
    // component; a folder's path whole.
    static std::string startingName(const std::string& path, bool isDir);
    // The length the limits are compared with: UTF-16 units.
    static std::size_t nameLength(const std::string& name);

    std::int64_t folderType { NewFolder };
    std::shared_ptr<HVFileListModel> fileListModel;
    std::string orignFileName;
    kit::Text dialogTitle;
    kit::Text dialogContent;
    std::weak_ptr<kit::Object> fileDialogViewDelegate;
    kit::Text fromFolderPath;

    std::shared_ptr<kit::ui::Label> TitleLabel;
    std::shared_ptr<kit::ui::TextField> FileNameTextField;
    std::shared_ptr<kit::ui::Button> confirmButton;
    std::shared_ptr<kit::ui::Button> cancelButton;

private:
    void confirmNote(const std::string& name);
    kit::Dict result(bool ok, const char* actionCode);
    // An alert "Message" with the text; "cancel" and "determine", or "determine" alone.
    static void alert(const std::string& key, bool withCancel);
};

// Registers the dialog's class and its layout.
void HVRegisterNameDialog();
