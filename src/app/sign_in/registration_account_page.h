#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/value.h"
#include "kit/ui/color.h"
#include "kit/ui/text_field.h"
#include "kit/ui/view_controller.h"

namespace kit {
class MutableDict;
class Timer;
}
namespace kit::ui {
class ActivityIndicator;
class BarButtonItem;
class Button;
class ImageView;
class TextView;
}

class HVRegisterModel;

// The animated underline of a registration field: it grows from its middle to the field's
// width when the field is edited and shrinks away when it is left empty.
class HVBlueLineView : public kit::ui::View {
public:
    static constexpr double kAnimationDuration = 0.25;
    static constexpr double kHeight = 2;

    static std::shared_ptr<HVBlueLineView> create();
    std::string className() const override { return "HVBlueLineView"; }
    void initWithFrame(kit::Rect frame) override;

    // Places the line on the rectangle of the field's underline picture, not yet visible.
    void setupFrameWith(kit::Rect rect);
    void beginLineAnimate();
    void stopLineAnimate();

    double lineWidth { 0 };
};

// The terms of use, shown as a form sheet.
class HVAgreeTextViewController : public kit::ui::ViewController {
public:
    static std::shared_ptr<HVAgreeTextViewController> create();
    std::string className() const override { return "HVAgreeTextViewController"; }
    const kit::SelectorTable& selectors() const override;
    void viewDidLoad() override;
    void cancel();

    std::shared_ptr<kit::ui::TextView> agreeTextView;
};

// The first page of self-registration: e-mail address, mobile number and the SMS code. Each
// appearance starts a registration with the server; "get verification code" checks the number
// and has the SMS sent, then locks itself for 59 seconds; "Next Page" checks the code and opens
// the password page. Errors are shown as the title of the next button. Main thread.
class HVRegisterViewController : public kit::ui::ViewController, public kit::ui::TextFieldDelegate {
public:
    static constexpr long long kEmailTag = 201;
    static constexpr long long kPhoneTag = 202;
    static constexpr long long kCodeTag = 203;
    static constexpr int kCountdownSeconds = 59;
    static constexpr double kFrameAnimation = 0.3;

    static std::shared_ptr<HVRegisterViewController> create();
    ~HVRegisterViewController() override;

    std::string className() const override { return "HVRegisterViewController"; }
    const kit::SelectorTable& selectors() const override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void clickVerifyBtn();
    void nextPage();
    void doAgreement();
    void dismissView();
    void resignFirstResponderAll();
    void sendSMS();

    bool checkEmail();
    bool checkPhone();
    bool checkSMSCode();
    void setupNextButtonNormal();
    void setupNextButtonError(const kit::Text& text);

    std::optional<bool> textFieldShouldBeginEditing(kit::ui::TextField& field) override;
    bool textFieldDidBeginEditing(kit::ui::TextField& field) override;
    std::optional<bool> textFieldShouldEndEditing(kit::ui::TextField& field) override;
    bool textFieldDidEndEditing(kit::ui::TextField& field) override;
    std::optional<bool> textFieldShouldChangeCharacters(kit::ui::TextField& field, kit::ui::TextRange range, const std::string& replacement) override;
    std::optional<bool> textFieldShouldReturn(kit::ui::TextField& field) override;

    // Outlets.
    std::shared_ptr<kit::ui::TextField> emailTextfield;
    std::shared_ptr<kit::ui::TextField> phoneTextfield;
    std::shared_ptr<kit::ui::TextField> verifyCodeTextfield;
    std::shared_ptr<kit::ui::ImageView> emailLine;
    std::shared_ptr<kit::ui::ImageView> phoneLine;
    std::shared_ptr<kit::ui::ImageView> verifyCodeLine;
    std::shared_ptr<kit::ui::Button> verificationCodeBtn;
    std::shared_ptr<kit::ui::Button> nextPageBtn;
    std::shared_ptr<kit::ui::View> backgroundView;

    std::shared_ptr<HVRegisterModel> registerModel;
    // Holds "viewcontroller": the sign-in screen; handed on to the password page.
    std::shared_ptr<kit::MutableDict> loginDictionary;
    bool isEmailError { false };
    bool isPhoneError { false };
    bool isVerifyCodeError { false };

    const std::shared_ptr<HVBlueLineView>& emailLineView();
    const std::shared_ptr<HVBlueLineView>& phoneLineView();
    const std::shared_ptr<HVBlueLineView>& verifyCodeLineView();
    const std::shared_ptr<kit::ui::ActivityIndicator>& indicatorView();
    const std::shared_ptr<kit::ui::BarButtonItem>& backBarButtonItem();

private:
    void startRegistration();
    void handlerErrorData(const std::optional<kit::Data>& body, const char* key);
    void handlerButtonTime();
    void countdownTick();
    void showFlagError();
    void setupViewFrame(double y);

    std::shared_ptr<HVBlueLineView> m_emailLineView;
    std::shared_ptr<HVBlueLineView> m_phoneLineView;
    std::shared_ptr<HVBlueLineView> m_verifyCodeLineView;
    std::shared_ptr<kit::ui::ActivityIndicator> m_indicatorView;
    std::shared_ptr<kit::ui::BarButtonItem> m_backBarButtonItem;
    std::shared_ptr<kit::Timer> m_countdown;
    int m_remaining { 0 };
};

// The look both registration pages share: colours, the main button's states, the centred
// activity indicator and the back button.
namespace HVRegistrationLook {
kit::ui::Color blue();
kit::ui::Color red();
kit::ui::Color lightGrey();

// The states of a page's main button, animated: ready (blue, with its own title, touchable), or
// showing an error as its title (red, untouchable until the user edits a field).
void showButtonReady(const std::shared_ptr<kit::ui::Button>& button, const kit::Text& title);
void showButtonError(const std::shared_ptr<kit::ui::Button>& button, const kit::Text& text);
std::shared_ptr<kit::ui::ActivityIndicator> makeCentredIndicator();
// Sends "dismissView" to `page` when tapped.
std::shared_ptr<kit::ui::BarButtonItem> makeBackButtonItem(const std::shared_ptr<kit::Object>& page);
}
