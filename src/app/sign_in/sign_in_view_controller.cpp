/*
 * Drives the sign-in screen: it fills the fields from stored history, may sign in automatically
 * from stored settings, and sends each sign-in to HVUIApplication as action 1901 with itself in
 * the parameters. loginResponse, reachable as the selector "loginResponse:", undoes the busy state
 * set by actionLogin. Only on the text "1" does it record history, make the main controller the
 * window's root and hand on a pending file. The controller is data source and delegate of two
 * drop-down menus told apart by tag: saved user names, and directory domains, where index 0 is the
 * normal login. Domain rows follow HVDomainManager's reload notification, which is requested on
 * every appearance.
 */
#include "app/sign_in/sign_in_view_controller.h"

#include <algorithm>
#include <numbers>

#include "api/hv_domain_manager.h"
#include "api/records/server_records.h"
#include "app/sign_in/registration_account_page.h"
#include "core/helpers/string_helpers.h"
#include "core/interface/hv_unity_interface.h"
#include "core/models/hv_login_model.h"
#include "core/models/hv_ui_application.h"
#include "core/settings/hv_user_defaults.h"
#include "core/settings/hv_user_security_manager.h"
#include "core/util/hv_util_password.h"
#include "core/util/hv_util_paths.h"
#include "kit/foundation/log.h"
#include "kit/foundation/mutable_collections.h"
#include "kit/foundation/text_values.h"
#include "kit/ui/activity_indicator.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/animation.h"
#include "kit/ui/application.h"
#include "kit/ui/button.h"
#include "kit/ui/image_view.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/label.h"
#include "kit/ui/navigation_controller.h"
#include "kit/ui/screen.h"
#include "kit/ui/window.h"

namespace {

std::string localized(std::string_view key)
{
    return HVUnity::getLocalizedString(key);
}

// Shows a one-button alert. The text is a lookup key, and the title and button use the "Message"
// and "determine" keys.
void showMessage(std::string_view text)
{
    kit::ui::AlertView::create(localized("Message"), localized(text), {}, localized("determine"))->show();
}

}

// Goes through makeController with kNibName, the name screens.cpp registers buildSignIn under, so
// the outlets below are filled from that layout.
std::shared_ptr<HVLoginViewController> HVLoginViewController::create()
{
    return kit::ui::makeController<HVLoginViewController>(kNibName);
}

// Removes the observers added in viewDidLoad. Their blocks hold only weak references and do
// nothing once the screen is gone.
HVLoginViewController::~HVLoginViewController()
{
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

// Built once per process and chained to the base controller's table. The keys are the action names
// the layout binds, plus "loginResponse:" for the reply. The two setters let code that knows only
// selector names set transmissionFilePath and isExit.
const kit::SelectorTable& HVLoginViewController::selectors() const
{
    using Self = HVLoginViewController;
    static const kit::SelectorTable table(&kit::ui::ViewController::selectors(),
        {
            { "loginResponse:", kit::SelectorTable::method(&Self::loginResponse) },
            { "actionLogin:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).actionLogin();
                 return kit::Value();
             } },
            { "actionAmountSwitch:", [](kit::Object& self, const kit::Value& sender) {
                 // objectAs may yield null when the sender is not a button; actionAmountSwitch
                 // then changes the role and placeholder without retitling.
                 static_cast<Self&>(self).actionAmountSwitch(sender.objectAs<kit::ui::Button>());
                 return kit::Value();
             } },
            { "rememberPasswordAction:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).rememberPasswordAction();
                 return kit::Value();
             } },
            { "userNameAction:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).userNameAction();
                 return kit::Value();
             } },
            { "domainMoreButtonTaped:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).domainMoreButtonTaped();
                 return kit::Value();
             } },
            { "changeValue:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).changeValue();
                 return kit::Value();
             } },
            { "presentRegister:", [](kit::Object& self, const kit::Value&) {
                 static_cast<Self&>(self).presentRegister();
                 return kit::Value();
             } },
            { "setTransmissionFilePath:", [](kit::Object& self, const kit::Value& path) {
                 static_cast<Self&>(self).transmissionFilePath = path.optionalText();
                 return kit::Value();
             } },
            { "setIsExit:", [](kit::Object& self, const kit::Value& flag) {
                 static_cast<Self&>(self).isExit = kit::boolValue(flag);
                 return kit::Value();
             } },
        });
    return table;
}

void HVLoginViewController::viewDidLoad()
{
    kit::ui::ViewController::viewDidLoad();
    auto self = sharedAs<HVLoginViewController>(); // the sign-in below may swap this screen out
    std::weak_ptr<HVLoginViewController> weakSelf = self;
    auto& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(this, HVDomainManager::kHVDomainManagerReloadDataNotification, [weakSelf](const kit::Notification&) {
        if (auto screen = weakSelf.lock())
            screen->_reloadData();
    });

    // The password comes from the history for the model's user name, so a name with no remembered
    // password leaves the field empty.
    const kit::Text name = HVLoginModel::shardStance()->userName();
    if (userName) {
        userName->setText(name.value_or(""));
        userName->setDelegate(std::static_pointer_cast<kit::ui::TextFieldDelegate>(self));
    }
    if (password) {
        password->setText(HVUserHistory::passwordForUserName(name).value_or(""));
        password->setDelegate(std::static_pointer_cast<kit::ui::TextFieldDelegate>(self));
    }

    // A button titled "Register" is not offered; the layout's own register button has a title of its own.
    if (backView) {
        const std::string registerTitle = localized("Register");
        for (const auto& subview : backView->subviews()) {
            if (auto button = std::dynamic_pointer_cast<kit::ui::Button>(subview);
                button && button->titleLabel() && button->titleLabel()->text() == kit::Text(registerTitle))
                button->setHidden(true);
        }
    }

    view()->setUserInteractionEnabled(true);
    if (longinbackView)
        longinbackView->setUserInteractionEnabled(true);
    if (lBackView)
        lBackView->setUserInteractionEnabled(true);
    // Starts in personal mode, matching the layout's initial "Enterprise User Login" title.
    // actionAmountSwitch toggles role between "self" and "ent", and isVip with it.
    role = "self";
    isVip = false;

    // Runs before the keyboard observers are added and may send a sign-in at once. It leaves the
    // button and indicator alone, and loginResponse copes with having no indicator.
    autoLogin();

    center.addObserver(this, kit::ui::kKeyboardWillShowNotification, [weakSelf](const kit::Notification& notification) {
        if (auto screen = weakSelf.lock())
            screen->keyboardWillShow(notification, true);
    });
    center.addObserver(this, kit::ui::kKeyboardWillHideNotification, [weakSelf](const kit::Notification& notification) {
        if (auto screen = weakSelf.lock())
            screen->keyboardWillShow(notification, false);
    });
}

void HVLoginViewController::viewDidAppear(bool animated)
{
    kit::ui::ViewController::viewDidAppear(animated);
    HVDomainManager::manager()->reloadData();
}

unsigned HVLoginViewController::supportedInterfaceOrientations() const
{
    return kit::ui::InterfaceOrientationMask::Landscape;
}

// Name, sealed password and a non-empty role must all be stored, otherwise it returns without a
// message. The domain flag and time SID are sent as stored, without checking them against the
// domain manager's current list.
void HVLoginViewController::autoLogin()
{
    const kit::Text name = HVUserDefaults::hv_stringForKey("userName");
    const kit::Text stored = HVUserDefaults::hv_stringForKey("password");
    const kit::Text storedRole = HVUserDefaults::hv_stringForKey("role");
    const bool domainLogin = HVUserDefaults::hv_boolForKeyDefaultValue("domainLoginEnable", false);
    const kit::Text timeSid = HVUserDefaults::hv_stringForKey("domainTimeSid");
    if (!name || !stored || !storedRole || storedRole->empty())
        return;
    // The stored password is kept sealed; opening it gives the password as typed.
    const kit::Text plain = HVUtil::openStoredPassword(stored);
    if (!plain) {
        kit::Log::error("The stored password does not open; no automatic sign-in");
        return;
    }
    kit::Dict params;
    params.set("username", kit::Value(*name));
    params.set("password", kit::Value(*plain));
    params.set("loginrole", kit::Value(*storedRole));
    params.set("domainLoginEnable", kit::Value(domainLogin));
    params.set("domainTimeSid", kit::Value(timeSid.value_or("")));
    sendLogin(std::move(params));
}

// The name is checked before the password, so an empty form reports the name first. A missing
// field reads as empty text and returns early, so both fields exist when resignFirstResponder
// runs.
void HVLoginViewController::actionLogin()
{
    const std::string name = userName ? userName->text() : std::string();
    const std::string typed = password ? password->text() : std::string();
    if (name.empty()) {
        showMessage("Username can not be empty");
        return;
    }
    if (typed.empty()) {
        showMessage("password can not be blank");
        return;
    }
    userName->resignFirstResponder();
    password->resignFirstResponder();

    auto domains = HVDomainManager::manager();
    // Domain sign-in needs both the manager's switch and a chosen domain. Picking "Normal User
    // Login" clears currentDomain, so the sign-in then goes out without a domain and with an empty
    // SID.
    const bool useDomain = domains->isDomainLoginEnabled() && currentDomain;
    kit::Dict params;
    params.set("username", kit::Value(name));
    params.set("password", kit::Value(typed));
    params.set("loginrole", kit::Value(role));
    params.set("domainLoginEnable", kit::Value(useDomain));
    params.set("domainTimeSid", kit::Value(useDomain ? currentDomain->timeSid.value_or("") : std::string()));

    // The whole view stays blocked until loginResponse re-enables it, which it does for every
    // reply, success or not.
    view()->setUserInteractionEnabled(false);
    if (loginBtn) {
        loginBtn->setUserInteractionEnabled(false);
        // A fresh 20 × 20 indicator at x 205 inside the 320-wide button, beside the "logging
        // in..." title; loginResponse removes it.
        indicator = kit::ui::ActivityIndicator::create(kit::ui::ActivityIndicator::Style::White, kit::Rect(205, 15, 20, 20));
        indicator->startAnimating();
        loginBtn->addSubview(indicator);
        loginBtn->setTitle(localized("logging in..."));
    }
    sendLogin(std::move(params));
}

// The controller travels in the parameters under "viewcontroller", so the handler of action 1901
// receives this screen along with the credentials.
void HVLoginViewController::sendLogin(kit::Dict params)
{
    auto self = sharedAs<HVLoginViewController>();
    params.set("viewcontroller", kit::Value(std::static_pointer_cast<kit::Object>(self)));
    HVUIApplication::shardStance()->onAction(1901, params);
}

// The busy state is undone first for every reply. Only the text "1" counts as success; any other
// value, including non-text, stops after that.
void HVLoginViewController::loginResponse(const kit::Value& result)
{
    auto self = sharedAs<HVLoginViewController>();
    if (loginBtn) {
        loginBtn->setTitle(localized("login"));
        loginBtn->setUserInteractionEnabled(true);
    }
    if (auto loaded = viewIfLoaded())
        loaded->setUserInteractionEnabled(true);
    if (indicator) {
        indicator->stopAnimating();
        indicator->setHidden(true);
        indicator->removeFromSuperview();
    }
    const kit::Text answer = result.optionalText();
    if (!answer || *answer != "1")
        return;

    // The history stores the password only when remember is selected. Otherwise the name is
    // recorded with empty text, so it still appears in the user list but fills no password.
    if (userName && !hv_isEmptyWithString(kit::Value(userName->text()))) {
        const bool remember = rememberPasswordButton && rememberPasswordButton->isSelected();
        kit::Dict record;
        record.set(userName->text(), kit::Value(remember && password ? password->text() : std::string()));
        HVUserHistory::recordHistoryForUser(record);
    }

    // A missing main controller is logged and the sign-in screen stays, yet the security warning
    // and file hand-off below still run. The window comes from HVUnity first, and from this view
    // only when HVUnity gives none.
    auto mainWindow = kit::ui::makeController("HVMainViewController", {});
    if (!mainWindow) {
        kit::Log::error("No main window is registered; the sign-in screen stays");
    } else {
        HVUIApplication::shardStance()->mainViewController = mainWindow;
        auto window = HVUnity::applicationWindow();
        if (!window && isViewLoaded())
            window = viewIfLoaded()->window();
        if (window)
            window->setRootViewController(mainWindow);
    }

    auto security = HVUserSecurityManager::manager();
    if (security->loginAtOtherPlace())
        kit::ui::AlertView::create(security->exceptionMessage(), localized("login other place exception tip"), {}, localized("determine"))
            ->show();

    if (transmissionFilePath) {
        const std::string path = *transmissionFilePath;
        // A handed-in file that has gone since is dropped with its path, so that it is not
        // looked for again at the next sign-in.
        transmissionFilePath = std::nullopt;
        if (HVUtil::existFileWithFilePath(path)) {
            auto delegate = std::dynamic_pointer_cast<kit::Object>(kit::ui::Application::shared().delegate());
            if (delegate)
                delegate->perform("uploadFileByOtherApp:", kit::Value("file://" + path));
        }
    }
}

// Plays a flip transition on the panel, then restores its transform and shows it. The mode then
// toggles: isVip true goes back to personal ("self"), false goes to enterprise ("ent"), and the
// button is titled with the mode a further tap would switch to.
void HVLoginViewController::actionAmountSwitch(const std::shared_ptr<kit::ui::Button>& sender)
{
    if (backView) {
        const kit::ui::Transform3D before = backView->layer().transform;
        auto flipped = backView;
        kit::ui::Animation::transition(flipped, kFlipDuration, kit::ui::AnimationOption::TransitionFlipFromLeft,
            [flipped] { flipped->setHidden(true); }, {});
        backView->layer().transform = before;
        backView->setHidden(false);
    }
    if (isVip) {
        if (userName)
            userName->setPlaceholder(localized("Please enter the account"));
        if (sender)
            sender->setTitle(localized("Enterprise User Login"));
        role = "self";
    } else {
        if (userName)
            userName->setPlaceholder(localized("Please enter a corporate account"));
        if (sender)
            sender->setTitle(localized("Network disk User Login"));
        role = "ent";
    }
    isVip = !isVip;
}

// The selection is only read when a sign-in succeeds, to decide whether the password goes into the
// history.
void HVLoginViewController::rememberPasswordAction()
{
    if (rememberPasswordButton)
        rememberPasswordButton->setSelected(!rememberPasswordButton->isSelected());
}

// Toggles through the setter, which keeps the flag, the arrow and the menu in step.
void HVLoginViewController::userNameAction()
{
    setUserListMenuShown(!userListMenuShown);
}

void HVLoginViewController::domainMoreButtonTaped()
{
    setDomainMenuShown(!domainMenuShown);
}

// Runs on every edit of the user name. A name with a remembered password fills it and selects
// remember; any other name clears the field and deselects.
void HVLoginViewController::changeValue()
{
    checkRememberState(userName ? kit::Text(userName->text()) : kit::Text());
}

void HVLoginViewController::checkRememberState(const kit::Text& text)
{
    const kit::Text remembered = HVUserHistory::passwordForUserName(text);
    if (password)
        password->setText(remembered.value_or(""));
    if (rememberPasswordButton)
        rememberPasswordButton->setSelected(password && !password->text().empty());
}

void HVLoginViewController::presentRegister()
{
    auto page = HVRegisterViewController::create();
    auto dictionary = kit::MutableDict::create();
    dictionary->set("viewcontroller", kit::Value(std::static_pointer_cast<kit::Object>(sharedAs<HVLoginViewController>())));
    page->loginDictionary = dictionary;
    auto navigation = kit::ui::NavigationController::create(page);
    presentViewController(navigation, true);
}

// The tag is the only thing the data source and delegate methods use to tell the two menus apart;
// target is the view the menu is placed against.
std::shared_ptr<HVDropDownListMenu> HVLoginViewController::makeMenu(long long tag, const std::shared_ptr<kit::ui::View>& target)
{
    auto menu = HVDropDownListMenu::create();
    menu->setTag(tag);
    menu->setTargetView(target);
    auto self = sharedAs<HVLoginViewController>();
    menu->setDataSource(std::static_pointer_cast<HVDropDownListMenuDataSource>(self));
    menu->setDelegate(std::static_pointer_cast<HVDropDownListMenuDelegate>(self));
    return menu;
}

// Open turns the arrow by π; closed turns it to π / 180 rather than 0. The turn animates over
// kArrowDuration.
void HVLoginViewController::turnArrow(const std::shared_ptr<kit::ui::Button>& arrow, bool open)
{
    if (!arrow)
        return;
    const double angle = open ? std::numbers::pi : std::numbers::pi / 180;
    kit::ui::Animation::animate(kArrowDuration, [arrow, angle] { arrow->setTransform(kit::ui::AffineTransform::rotation(angle)); });
}

// The menu is created on first use and kept, so later calls only show or dismiss it.
void HVLoginViewController::setDomainMenuShown(bool shown)
{
    domainMenuShown = shown;
    turnArrow(domainMoreButton, shown);
    if (!domainMenu)
        domainMenu = makeMenu(kDomainMenuTag, domainView);
    if (shown)
        domainMenu->show();
    else
        domainMenu->dismiss();
}

void HVLoginViewController::setUserListMenuShown(bool shown)
{
    userListMenuShown = shown;
    turnArrow(userNameButton, shown);
    if (!userListMenu)
        userListMenu = makeMenu(kUserListMenuTag, lineView);
    if (shown)
        userListMenu->show();
    else
        userListMenu->dismiss();
}

// Runs on each reload notification. With domain login on, the row appears and a domain is
// preselected: index 1, the first enabled domain, when the manager reports the default selected,
// else index 0, normal login.
void HVLoginViewController::_reloadData()
{
    auto domains = HVDomainManager::manager();
    if (!domains->isDomainLoginEnabled()) {
        if (domainView)
            domainView->setHidden(true);
        return;
    }
    if (domainView)
        domainView->setHidden(false);
    _selectDomainAtIndex(domains->isDefaultDomainSelected() ? 1 : 0);
}

// Index 0 is the fixed normal-login row, and enabled domain i sits at index i + 1. With two
// domains, index 2 picks list[1], while index 3 is out of range and leaves no domain with an empty
// label. The cancel index is ignored and keeps the current choice.
void HVLoginViewController::_selectDomainAtIndex(std::uint64_t index)
{
    if (index == HVDropDownListMenuItemIndexOfCancel)
        return;
    if (index == 0) {
        currentDomain = nullptr;
        if (domainLabel)
            domainLabel->setText(localized("Normal User Login"));
        return;
    }
    const auto& list = HVDomainManager::manager()->enabledDomains();
    currentDomain = list && index - 1 < list->size() ? (*list)[index - 1] : nullptr;
    if (domainLabel)
        domainLabel->setText(currentDomain ? currentDomain->name : kit::Text(std::string()));
}

// Indexes the history names directly. An index past the list, such as the "NO Data" row at 0 when
// the history is empty, changes nothing.
void HVLoginViewController::_selectUserAtIndex(std::uint64_t index)
{
    if (index == HVDropDownListMenuItemIndexOfCancel)
        return;
    const auto names = HVUserHistory::allUserNames();
    if (index >= names.size())
        return;
    if (userName)
        userName->setText(names[index]);
    if (password)
        password->setText(HVUserHistory::passwordForUserName(names[index]).value_or(""));
    if (rememberPasswordButton)
        rememberPasswordButton->setSelected(password && !password->text().empty());
}

// The domain menu has one row more than the enabled domains, for normal login. The user menu has
// at least one row, so an empty history shows a single "NO Data" row: three names give 3, none
// gives 1.
std::optional<std::uint64_t> HVLoginViewController::numberOfItemsAtDropDownListMenu(HVDropDownListMenu& menu)
{
    if (menu.tag() == kDomainMenuTag) {
        const auto& list = HVDomainManager::manager()->enabledDomains();
        return (list ? list->size() : 0) + 1;
    }
    return std::max<std::uint64_t>(HVUserHistory::allUserNames().size(), 1);
}

// Titles follow the same indexing as the select methods: domain rows shift by one, and an
// out-of-range index gives empty text.
std::optional<std::string> HVLoginViewController::dropDownListMenuTitleOfItemAtIndex(HVDropDownListMenu& menu, std::uint64_t index)
{
    if (menu.tag() == kDomainMenuTag) {
        if (index == 0)
            return localized("Normal User Login");
        const auto& list = HVDomainManager::manager()->enabledDomains();
        if (!list || index - 1 >= list->size())
            return std::string();
        return (*list)[index - 1]->name.value_or("");
    }
    const auto names = HVUserHistory::allUserNames();
    if (names.empty())
        return localized("NO Data");
    return index < names.size() ? names[index] : std::string();
}

// User rows can be deleted unless the history is empty, in which case the single row is the
// no-data placeholder.
std::optional<std::int32_t> HVLoginViewController::dropDownListMenuStyleForItemAtIndex(HVDropDownListMenu& menu, std::uint64_t)
{
    if (menu.tag() == kDomainMenuTag)
        return HVDropDownListMenuItemStyleNormal;
    return HVUserHistory::allUserNames().empty() ? HVDropDownListMenuItemStyleNoData : HVDropDownListMenuItemStyleDelete;
}

// Deleting only touches the user menu. The menu reloads so the count and titles are read again
// from the shortened history. Returns true for either menu.
bool HVLoginViewController::dropDownListMenuDeleteItemAtIndex(HVDropDownListMenu& menu, std::uint64_t index)
{
    if (menu.tag() != kUserListMenuTag)
        return true;
    const auto names = HVUserHistory::allUserNames();
    if (index < names.size())
        HVUserHistory::removeUserHistoryForUserName(names[index]);
    menu.reloadData();
    return true;
}

// A menu can close without going through the setters, so the flag and arrow are reset here
// directly; calling the setter would dismiss the menu again.
bool HVLoginViewController::dropDownListMenuWillDismissWithItemAtIndex(HVDropDownListMenu& menu, std::uint64_t)
{
    if (menu.tag() == kDomainMenuTag) {
        domainMenuShown = false;
        turnArrow(domainMoreButton, false);
    } else {
        userListMenuShown = false;
        turnArrow(userNameButton, false);
    }
    return true;
}

// The chosen index is applied only after the menu has gone, and the select methods ignore the
// cancel index.
bool HVLoginViewController::dropDownListMenuDidDismissWithItemAtIndex(HVDropDownListMenu& menu, std::uint64_t index)
{
    if (menu.tag() == kDomainMenuTag)
        _selectDomainAtIndex(index);
    else
        _selectUserAtIndex(index);
    return true;
}

// Return in either field moves focus to the password field, including from the password field
// itself.
std::optional<bool> HVLoginViewController::textFieldShouldReturn(kit::ui::TextField&)
{
    if (password)
        password->becomeFirstResponder();
    return true;
}

// Handles both keyboard notifications: showing moves the root's bounds origin to kKeyboardShift
// and hiding moves it back to 0, over the keyboard's own animation duration. Text turns black only
// when the keyboard shows.
void HVLoginViewController::keyboardWillShow(const kit::Notification& notification, bool showing)
{
    if (showing) {
        if (userName)
            userName->setTextColor(kit::ui::Color::black());
        if (password)
            password->setTextColor(kit::ui::Color::black());
    }
    const double duration = kit::doubleValue(notification.userInfo[kit::ui::kKeyboardAnimationDurationKey]);
    const kit::Rect screen = kit::ui::Screen::main().bounds();
    auto root = view();
    const kit::Rect bounds(0, showing ? kKeyboardShift : 0, screen.width(), screen.height());
    kit::ui::Animation::animate(duration, [root, bounds] { root->setBounds(bounds); });
}
