#pragma once

#include <QString>
#include <QVariantMap>

class AuthManager;

// Records usage events as rows of the backend table "events", in the background: the caller
// never waits and never learns the outcome; a failure is only logged. Main thread only.
//
// Event types recorded by the application:
//   "app_launched"       no properties
//   "app_updated"        previous_version, current_version (text)
//   "auth_error"         method ("oauth", "magic_link", "deeplink", "sign_out"), error (text)
//   "model_switched"     model_name (text)
//   "response_liked"     message_index (integer), is_like (true), user_message_id and
//   "response_disliked"  assistant_message_id (text, when known); is_like false when disliked
//   "response_completed" conversation_id (text), token_count, duration_ms (integers), model
//                        (text), fast_mode (Boolean), assistant_message_id, user_message_id
//                        (text, when known)
class AnalyticsManager {
public:
    // The instance of the shared AuthManager, whose backend client and session it uses.
    static AnalyticsManager& shared();

    explicit AnalyticsManager(AuthManager& auth);

    // Property values may be text, integers, floating-point numbers or Booleans.
    void logEvent(const QString& eventType, const QVariantMap& properties = {});

private:
    AuthManager& m_auth;
};
