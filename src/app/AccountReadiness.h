#pragma once

#include <QObject>

#include <functional>

class AuthManager;

// Runs `action` once, when the account state is first ready: on the next turn of the event loop
// when it is ready already, else at its first readiness. A later readiness (after a sign-out and a
// new sign-in) runs nothing; nothing runs once `context` is gone.
void whenAccountFirstReady(AuthManager& auth, QObject* context, std::function<void()> action);
