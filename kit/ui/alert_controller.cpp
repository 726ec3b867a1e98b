/*
 * Builds alerts from titled actions and plays a user's tap. A tap on an enabled action dismisses
 * the alert if it is presented, then runs that action's handler with the action.
 */
#include "kit/ui/alert_controller.h"

namespace kit::ui {

std::shared_ptr<AlertAction> AlertAction::create(Text title, Style style, Handler handler)
{
    auto action = std::make_shared<AlertAction>();
    action->m_title = std::move(title);
    action->m_style = style;
    action->m_handler = std::move(handler);
    return action;
}

std::shared_ptr<AlertController> AlertController::create(Text title, Text message, Style style)
{
    auto alert = makeController<AlertController>();
    alert->setTitle(std::move(title));
    alert->m_message = std::move(message);
    alert->m_style = style;
    alert->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    return alert;
}

void AlertController::addAction(std::shared_ptr<AlertAction> action)
{
    // A null action is dropped, so tapAction indexes count only real actions.
    if (action)
        m_actions.push_back(std::move(action));
}

bool AlertController::tapAction(std::size_t index)
{
    if (index >= m_actions.size() || !m_actions[index]->isEnabled())
        return false;
    // Holds the alert alive across the dismissal and the handler, which may drop the last outside
    // reference.
    auto self = sharedAs<AlertController>();
    auto action = m_actions[index];
    if (presentingViewController())
        dismissViewController(true);
    if (action->handler())
        action->handler()(action);
    return true;
}

}
