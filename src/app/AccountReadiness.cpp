#include "app/AccountReadiness.h"

#include "account/AuthManager.h"

#include <QTimer>

#include <memory>

void whenAccountFirstReady(AuthManager& auth, QObject* context, std::function<void()> action) {
    if (auth.isReady()) {
        QTimer::singleShot(0, context, std::move(action));
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&auth, &AuthManager::isReadyChanged, context,
                                   [connection, action = std::move(action)](bool ready) {
                                       if (!ready)
                                           return;
                                       QObject::disconnect(*connection);
                                       action();
                                   });
}
