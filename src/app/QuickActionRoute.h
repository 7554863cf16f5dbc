#pragma once

#include "models/QuickAction.h"

// What choosing a quick action leads to.
enum class QuickActionRoute {
    openChat,   // "chat", and any action without a prompt: the chat opens with the content
    screenshot, // "screenshot": a region capture, then the chat with the image
    more,       // "more": only logged
    sendPrompt, // any other action with a prompt (an empty one counts): the chat opens and the
                // prompt is sent
};

QuickActionRoute routeFor(const QuickAction& action);
