#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/widgets/hv_drop_down_list_menu.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/value.h"
#include "kit/ui/text_field.h"
#include "kit/ui/view_controller.h"

namespace kit::ui {
class ActivityIndicator;
class Button;
class ImageView;
class Label;
}

class HVDomain;

// The screen at the window's root while nobody is signed in: name, password, "remember
// password", personal or enterprise sign-in, directory domain and remembered users. It signs in
// from the stored sign-in when its view loads, hands every sign-in to the action controller
// (action 1901) and takes the answer in loginResponse(). On success the main window becomes the
// root. Made from the layout "HVLoginViewController". Main thread.
class HVLoginViewController : public kit::ui::ViewController,
                              public HVDropDownListMenuDataSource,
                              public HVDropDownListMenuDelegate,
                              public kit::ui::TextFieldDelegate {
public:
    static constexpr const char* kNibName = "HVLoginViewController";
    static constexpr long long kDomainMenuTag = 1;
    static constexpr long long kUserListMenuTag = 2;
    static constexpr double kFlipDuration = 0.618;
    static constexpr double kArrowDuration = 0.25;
    static constexpr double kKeyboardShift = 80;

    // Made with the layout, as the application delegate and the sign-out make it.
    static std::shared_ptr<HVLoginViewController> create();
    ~HVLoginViewController() override;

    std::string className() const override { return "HVLoginViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override { return true; }

    // Answers of the sign-in: "1" success, anything else failure.
    void loginResponse(const kit::Value& result);

    // Wired actions.
    void actionLogin();
    void actionAmountSwitch(const std::shared_ptr<kit::ui::Button>& sender);
    void rememberPasswordAction();
    void userNameAction();
    void domainMoreButtonTaped();
    void changeValue();
    void presentRegister();

    void autoLogin();
    void checkRememberState(const kit::Text& text);
    void setDomainMenuShown(bool shown);
    void setUserListMenuShown(bool shown);
    void _reloadData();
    void _selectDomainAtIndex(std::uint64_t index);
    void _selectUserAtIndex(std::uint64_t index);

    // Drop-down lists (tag 1 domains, tag 2 remembered users).
    std::optional<std::uint64_t> numberOfItemsAtDropDownListMenu(HVDropDownListMenu& menu) override;
    std::optional<std::string> dropDownListMenuTitleOfItemAtIndex(HVDropDownListMenu& menu, std::uint64_t index) override;
    std::optional<std::int32_t> dropDownListMenuStyleForItemAtIndex(HVDropDownListMenu& menu, std::uint64_t index) override;
    bool dropDownListMenuDeleteItemAtIndex(HVDropDownListMenu& menu, std::uint64_t index) override;
    bool dropDownListMenuWillDismissWithItemAtIndex(HVDropDownListMenu& menu, std::uint64_t index) override;
    bool dropDownListMenuDidDismissWithItemAtIndex(HVDropDownListMenu& menu, std::uint64_t index) override;

    // Text fields: return moves to the password field.
    std::optional<bool> textFieldShouldReturn(kit::ui::TextField& field) override;

    // Outlets (set by the layout).
    std::shared_ptr<kit::ui::TextField> userName;
    std::shared_ptr<kit::ui::TextField> password;
    std::shared_ptr<kit::ui::Button> rememberPasswordButton;
    std::shared_ptr<kit::ui::Button> userNameButton;
    std::shared_ptr<kit::ui::View> userNameView;
    std::shared_ptr<kit::ui::Label> lineView;
    std::shared_ptr<kit::ui::View> backView;
    std::shared_ptr<kit::ui::ImageView> longinbackView;
    std::shared_ptr<kit::ui::View> lBackView;
    std::shared_ptr<kit::ui::Button> loginBtn;
    std::shared_ptr<kit::ui::Button> amountSwitchButton;
    std::shared_ptr<kit::ui::View> domainView;
    std::shared_ptr<kit::ui::Label> domainLabel;
    std::shared_ptr<kit::ui::Button> domainMoreButton;

    std::shared_ptr<kit::ui::ActivityIndicator> indicator;
    std::shared_ptr<HVDropDownListMenu> domainMenu;
    std::shared_ptr<HVDropDownListMenu> userListMenu;
    bool domainMenuShown { false };
    bool userListMenuShown { false };
    std::shared_ptr<HVDomain> currentDomain;
    std::string role { "self" };
    bool isVip { false };
    kit::Text transmissionFilePath;
    bool isExit { false };

private:
    void sendLogin(kit::Dict params);
    void turnArrow(const std::shared_ptr<kit::ui::Button>& arrow, bool open);
    void keyboardWillShow(const kit::Notification& notification, bool showing);
    std::shared_ptr<HVDropDownListMenu> makeMenu(long long tag, const std::shared_ptr<kit::ui::View>& target);
};
