#include "app/QuickActionRoute.h"

QuickActionRoute routeFor(const QuickAction& action) {
    if (action.id == QLatin1String("chat"))
        return QuickActionRoute::openChat;
    if (action.id == QLatin1String("screenshot"))
        return QuickActionRoute::screenshot;
    if (action.id == QLatin1String("more"))
        return QuickActionRoute::more;
    return action.prompt ? QuickActionRoute::sendPrompt : QuickActionRoute::openChat;
}
