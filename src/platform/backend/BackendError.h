#pragma once

#include <QString>

// A failed request to the hosted backend. `message` is the text shown to the user; `description`
// is the console form with the status. Neither carries a token or a code.
struct BackendError {
    QString message;
    int httpStatus = 0; // 0 when no HTTP answer arrived
    QString code;       // the backend's error code, when it gave one

    QString description() const;
};
