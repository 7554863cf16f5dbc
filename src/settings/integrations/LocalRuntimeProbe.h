#pragma once

#include "models/AIProvider.h"
#include "settings/integrations/ConnectionTestResult.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <functional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;

// The connection test of a local AI runtime: one GET of its model list (Ollama's "/api/tags",
// LM Studio's "/v1/models") under the typed base address or the runtime's default, bounded in
// time and size, and what the answer means.
class LocalRuntimeProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 5000;
    static constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024;

    explicit LocalRuntimeProbe(QObject* parent = nullptr);

    void setTimeout(int ms) { m_timeoutMs = ms; }

    // The one cleaning a typed base address gets, for the test, for what is stored and for what
    // is sent: blanks and line breaks go from both ends.
    static QString cleanedAddress(const QString& typed);
    // The runtime's address when nothing is typed.
    static QString defaultAddress(AIProvider provider);
    // The model-list address for the typed base address, or the error message to show.
    static std::variant<QUrl, QString> requestUrl(AIProvider provider, const QString& typed);
    // The model names of a model-list answer, in its order; none when it has another shape.
    static QStringList parseModelNames(const QByteArray& body, AIProvider provider);

    // Starts the test; `done` runs once, later, on this thread, unless the probe goes first (an
    // address that cannot be asked is answered at once).
    void test(AIProvider provider, const QString& typed,
              std::function<void(ConnectionTestResult)> done);

private:
    ConnectionTestResult outcome(AIProvider provider, QNetworkReply* reply, bool timedOut,
                                 bool tooLarge) const;

    QNetworkAccessManager* m_network;
    int m_timeoutMs = defaultTimeoutMs;
};
