#include "platform/PublicHttpGet.h"

#include "platform/BoundedReply.h"
#include "platform/PublicAddress.h"

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace {
bool isHttp(const QUrl& url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}
} // namespace

PublicHttpGet::PublicHttpGet(QNetworkAccessManager* network, const QUrl& url, Options options,
                             QObject* parent)
    : QObject(parent), m_network(network), m_options(std::move(options)),
      m_deadline(m_options.timeoutMs), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { finish(Outcome::timedOut); });
    m_timer->start(m_options.timeoutMs);
    QTimer::singleShot(0, this, [this, url] { fetch(url); });
}

PublicHttpGet::~PublicHttpGet() {
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
}

void PublicHttpGet::fetch(const QUrl& url) {
    m_url = url;
    if (!url.isValid() || url.host().isEmpty() || !isHttp(url)) {
        finish(Outcome::refused);
        return;
    }
    const QHostAddress literal(url.host());
    if (!literal.isNull()) {
        vet({literal}, false);
        return;
    }
    const QString name = url.host(QUrl::FullyEncoded);
    if (const auto fixed = m_options.fixedHosts.constFind(name);
        fixed != m_options.fixedHosts.constEnd()) {
        vet(*fixed, true);
        return;
    }
    m_lookupId = QHostInfo::lookupHost(name, this, [this](const QHostInfo& info) {
        m_lookupId = -1;
        if (m_outcome != Outcome::pending)
            return;
        if (info.error() != QHostInfo::NoError) {
            finish(Outcome::hostNotFound);
            return;
        }
        vet(info.addresses(), true);
    });
}

bool PublicHttpGet::isAllowed(const QHostAddress& address) const {
    if (PublicAddress::isPublic(address))
        return true;
    const int port = m_url.port(m_url.scheme() == QLatin1String("https") ? 443 : 80);
    return std::any_of(
        m_options.allowedLocalEndpoints.cbegin(), m_options.allowedLocalEndpoints.cend(),
        [&](const auto& endpoint) { return endpoint.first == address && endpoint.second == port; });
}

void PublicHttpGet::vet(const QList<QHostAddress>& addresses, bool fromName) {
    if (addresses.isEmpty()) {
        finish(Outcome::hostNotFound);
        return;
    }
    // One address that is not public is enough: the name is not taken as public.
    if (!std::all_of(addresses.cbegin(), addresses.cend(),
                     [this](const QHostAddress& a) { return isAllowed(a); })) {
        finish(Outcome::refused);
        return;
    }
    send(addresses.first(), fromName);
}

void PublicHttpGet::send(const QHostAddress& address, bool fromName) {
    QUrl target = m_url;
    QNetworkRequest request;
    if (fromName) {
        // The request goes to the vetted address; the server still learns the name it serves,
        // from the Host header and, over TLS, from the peer name (SNI and certificate check).
        target.setHost(address.toString());
        const QString host = m_url.host(QUrl::FullyEncoded);
        QByteArray hostHeader = host.toLatin1();
        if (m_url.port() != -1)
            hostHeader += ':' + QByteArray::number(m_url.port());
        request.setRawHeader("Host", hostHeader);
        request.setPeerVerifyName(host);
        // HTTP/2 names the connected address, not the Host header, as the authority.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // The cache keys on the address asked for, which many hosts can share.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    } else {
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::PreferCache);
    }
    request.setUrl(target);
    // Each redirect goes through the same check, so none is followed by the network stack.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Cookies would be kept per connected address, and so shared by the hosts behind it.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    m_reply = m_network->get(request);
    m_reply->setParent(this);
    BoundedReply::attach(m_reply, m_options.maxBytes,
                         int(std::max<qint64>(m_deadline.remainingTime(), 0)));
    connect(m_reply, &QNetworkReply::finished, this, &PublicHttpGet::received);
}

void PublicHttpGet::received() {
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    reply->deleteLater();
    if (m_outcome != Outcome::pending)
        return;
    switch (BoundedReply::overrunOf(reply)) {
    case BoundedReply::Overrun::size:
        finish(Outcome::tooLarge);
        return;
    case BoundedReply::Overrun::time:
        finish(Outcome::timedOut);
        return;
    case BoundedReply::Overrun::none:
        break;
    }
    m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (m_status >= 300 && m_status < 400 && !location.isEmpty()) {
        if (++m_redirects > m_options.maxRedirects) {
            finish(Outcome::tooManyRedirects);
            return;
        }
        // Relative to the address as written, not to the address connected to.
        const QUrl next = m_url.resolved(location);
        if (m_url.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http")) {
            finish(Outcome::downgraded);
            return;
        }
        fetch(next);
        return;
    }
    if (reply->error() != QNetworkReply::NoError || m_status < 200 || m_status >= 300) {
        finish(Outcome::failed);
        return;
    }
    m_body = reply->readAll();
    m_contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    finish(Outcome::ok);
}

void PublicHttpGet::finish(Outcome outcome) {
    if (m_outcome != Outcome::pending)
        return;
    m_outcome = outcome;
    m_timer->stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(std::exchange(m_lookupId, -1));
    }
    if (QNetworkReply* reply = std::exchange(m_reply, nullptr)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    emit finished();
}
