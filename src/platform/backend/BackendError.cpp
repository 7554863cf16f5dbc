#include "platform/backend/BackendError.h"

QString BackendError::description() const {
    QString text = message;
    if (httpStatus != 0) {
        text = QStringLiteral("HTTP %1: %2").arg(httpStatus).arg(message);
    }
    if (!code.isEmpty()) {
        text += QStringLiteral(" (%1)").arg(code);
    }
    return text;
}
