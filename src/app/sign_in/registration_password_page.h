/*
 * Declares the second registration page: its four fields, their underline images and the begin
 * button as outlets, plus the registration model and sign-in dictionary handed over by the account
 * page. Field tags select the blue underline, how far the page lifts and which field comes next on
 * return. Each check writes its error into the begin button's title and returns false.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/value.h"
#include "kit/ui/text_field.h"
#include "kit/ui/view_controller.h"

namespace kit {
class MutableDict;
}
namespace kit::ui {
class ActivityIndicator;
class BarButtonItem;
class Button;
class ImageView;
class Label;
}

class HVBlueLineView;
class HVRegisterModel;

// The second page of self-registration: password, its confirmation, company and contact name.
// "I began to experience" creates the account, closes the registration and signs the new
// account in through the sign-in screen. Errors are shown as the title of that button. Main
// thread.
class HVVerifyPasswordController : public kit::ui::ViewController, public kit::ui::TextFieldDelegate {
public:
    // The four tags must stay consecutive from kPasswordTag, because lineViewForTag and the
    // appearance loops index m_lines by tag - kPasswordTag.
    static constexpr long long kPasswordTag = 204;
    static constexpr long long kVerifyPasswordTag = 205;
    static constexpr long long kEnterpriseTag = 206;
    static constexpr long long kContactsTag = 207;
    // Seconds the root view takes to slide when a field begins editing or focus is given up.
    static constexpr double kFrameAnimation = 0.3;

    static std::shared_ptr<HVVerifyPasswordController> create();

    std::string className() const override { return "HVVerifyPasswordController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void clickBeginButton();
    void dismissView();
    void resignFirstResponderAll();

    // 6 to 32 characters (UTF-16 units), no blank.
    static bool isAcceptablePassword(const std::string& text);
    bool checkPassword();
    bool checkVerifyPassword();
    bool checkEnterprise();
    bool checkContacts();
    void setupBeginButtonNormal();
    void setupBeginButtonError(const kit::Text& text);

    std::optional<bool> textFieldShouldBeginEditing(kit::ui::TextField& field) override;
    std::optional<bool> textFieldShouldEndEditing(kit::ui::TextField& field) override;
    std::optional<bool> textFieldShouldReturn(kit::ui::TextField& field) override;

    // Outlets.
    std::shared_ptr<kit::ui::TextField> passwordTextField;
    std::shared_ptr<kit::ui::TextField> verifyPasswordTextField;
    std::shared_ptr<kit::ui::TextField> enterpriseTextField;
    std::shared_ptr<kit::ui::TextField> contactsTextField;
    std::shared_ptr<kit::ui::ImageView> passwordLine;
    std::shared_ptr<kit::ui::ImageView> verifyPasswordLine;
    std::shared_ptr<kit::ui::ImageView> enterpriseLine;
    std::shared_ptr<kit::ui::ImageView> contactsLine;
    std::shared_ptr<kit::ui::Label> userNameLabel;
    std::shared_ptr<kit::ui::Button> beginButton;
    std::shared_ptr<kit::ui::View> backgroundView;

    // Read for user_slug, mobile and smsCode; when it is null, the label and the request
    // parameters fall back to empty values.
    std::shared_ptr<HVRegisterModel> registerModel;
    // Handed to the application's action with "username" and "password" added; a fresh dictionary
    // is used when this is null.
    std::shared_ptr<kit::MutableDict> loginDictionary;

    const std::shared_ptr<HVBlueLineView>& lineViewForTag(long long tag);
    const std::shared_ptr<kit::ui::ActivityIndicator>& indicatorView();
    const std::shared_ptr<kit::ui::BarButtonItem>& backBarButtonItem();

private:
    void setupViewFrame(double y);

    // Created lazily by lineViewForTag, one per field, in tag order.
    std::shared_ptr<HVBlueLineView> m_lines[4];
    std::shared_ptr<kit::ui::ActivityIndicator> m_indicatorView;
    std::shared_ptr<kit::ui::BarButtonItem> m_backBarButtonItem;
    // Set for the length of the creation wait in clickBeginButton, so a second tap is ignored.
    bool m_creating { false };
};
