/*
 * Builds a screen of four labels and a button whose texts come from the localized string tables,
 * puts a toast and an alert over it, and compares a text dump of the whole window in English and
 * in Simplified Chinese. SpacesScreen lays out its views when it loads. dumpIn sets the bundle
 * language before it makes the window and the screen, so every string lookup in viewDidLoad and in
 * both alert calls runs in that language. TearDown dismisses what is left on screen and sets
 * English again, so a later test starts in English with no alert showing.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/interface/hv_unity_interface.h"
#include "core/widgets/hv_alert_view.h"
#include "core/widgets/hv_base_view_controller.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/run_loop.h"
#include "kit/testing/screen_driver.h"
#include "kit/testing/testing.h"
#include "kit/ui/alert_view.h"
#include "kit/ui/animation.h"
#include "kit/ui/button.h"
#include "kit/ui/label.h"
#include "kit/ui/window.h"

namespace {

// A screen whose texts all go through the string tables.
class SpacesScreen : public HVBaseViewController {
public:
    std::string className() const override { return "SpacesScreen"; }
    void viewDidLoad() override
    {
        HVBaseViewController::viewDidLoad();
        // y starts at 20 and grows by 40 per label, which gives the labels at 20, 60, 100 and 140
        // and the button at 180, as the expected dumps show.
        double y = 20;
        for (const char* key : { "Company space", "personal documents", "My sharing", "Sharing Received" }) {
            auto label = kit::ui::Label::create(kit::Rect(20, y, 300, 30));
            label->setText(HVUnity::getLocalizedString(key));
            view()->addSubview(label);
            y += 40;
        }
        auto button = kit::ui::Button::create(kit::ui::ButtonType::System, kit::Rect(20, y, 120, 40));
        button->setTitle(HVUnity::getLocalizedString("historic version"));
        view()->addSubview(button);
    }
};

class ScreenText : public kit::testing::KitTest {
protected:
    void TearDown() override
    {
        // Dismissing with animated set to false removes each alert at once instead of leaving it
        // to a later animation.
        for (auto& alert : kit::ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        // Runs the run loop until no animation is pending, so nothing still moving outlives the
        // test.
        kit::testing::pumpUntil([] { return kit::ui::Animation::pending() == 0; });
        kit::Bundle::main().setCurrentLanguage("en");
        KitTest::TearDown();
    }

    // The screen with a toast over it and a question on top, in `language`.
    std::string dumpIn(const std::string& language)
    {
        // The language must be set first, because the texts are looked up only when the view loads
        // and the alerts are shown.
        kit::Bundle::main().setCurrentLanguage(language);
        auto window = kit::ui::Window::create(kit::Rect(0, 0, 1024, 768));
        window->setRootViewController(kit::ui::makeController<SpacesScreen>());
        window->makeKeyAndVisible();
        HVUnity::showAlertView(HVUnity::getLocalizedString("Network Error"));
        HVAlertView::showWithTitle(HVUnity::getLocalizedString("Message"), HVUnity::getLocalizedString("Network connection timed out"),
            HVUnity::getLocalizedString("determine"), std::nullopt, nullptr);
        std::string text = kit::testing::dumpScreen();
        // Cancelling the alert and clearing the root controller leaves nothing of this call on
        // screen when the second language is dumped.
        HVAlertView::current()->cancel();
        window->setRootViewController(nullptr);
        return text;
    }
};

TEST_F(ScreenText, ScreenShowsItsTextsInEnglishAndInChinese)
{
    // The toast box lies centred over the screen and fits its one line (box 35 high).
    EXPECT_EQ(dumpIn("en"), R"(Window (0, 0, 1024, 768)
  View (0, 0, 1024, 768)
    Label (20, 20, 300, 30) "Company space"
    Label (20, 60, 300, 30) "personal documents"
    Label (20, 100, 300, 30) "My sharing"
    Label (20, 140, 300, 30) "Sharing Received"
    Button (20, 180, 120, 40) "historic version"
  View (412, 309, 200, 35)
    Label (0, 5, 195, 25) "Network Error"
AlertView "Message" "Network connection timed out" ["determine"]
)");
    // The same geometry as in English, the toast box included; only the strings differ.
    EXPECT_EQ(dumpIn("zh-Hans"), R"(Window (0, 0, 1024, 768)
  View (0, 0, 1024, 768)
    Label (20, 20, 300, 30) "企业空间"
    Label (20, 60, 300, 30) "个人文档"
    Label (20, 100, 300, 30) "我的共享"
    Label (20, 140, 300, 30) "收到的共享"
    Button (20, 180, 120, 40) "历史版本"
  View (412, 309, 200, 35)
    Label (0, 5, 195, 25) "网络错误"
AlertView "提示" "网络连接超时" ["确定"]
)");
}

}
