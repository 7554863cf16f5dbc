#include "settings/integrations/UnifiedServerRow.h"

#include "server/WebSocketManager.h"
#include "settings/integrations/BadgeLabel.h"
#include "settings/integrations/ServerRowIcon.h"
#include "theme/PlainButton.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

BadgeLabel::Look statusLook(bool error) {
    return BadgeLabel::Look{
        .text =
            [error] {
                return error ? Theme::signalText(Theme::Signal::red, 0.8)
                             : Theme::signalText(Theme::Signal::green, 0.8);
            },
        .fill =
            [error] {
                return error ? Theme::signalText(Theme::Signal::red, 0.1)
                             : Theme::signalText(Theme::Signal::green, 0.1);
            },
        .fontSize = 10,
        .paddingH = 6,
        .paddingV = 2,
    };
}

} // namespace

UnifiedServerRow::UnifiedServerRow(const SettingsItem& item, WebSocketManager* wsManager,
                                   QWidget* parent)
    : Hoverable<QWidget>(parent), m_item(item), m_ws(wsManager) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    m_icon = new ServerRowIcon(this);
    row->addWidget(m_icon);
    row->addLayout(buildTexts(), 1);
    row->addWidget(buildIntegrationControls());
    row->addWidget(buildServerControls());
    if (m_ws)
        connect(m_ws, &WebSocketManager::connectingToolkitChanged, this,
                &UnifiedServerRow::refresh);
    refresh();
}

QVBoxLayout* UnifiedServerRow::buildTexts() {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_name = ThemedLabel::compact(
        QString(), Theme::font(14), [] { return Theme::foreground(); }, this);
    m_name->setElided(true);
    nameRow->addWidget(m_name, 0);
    m_badge = new BadgeLabel(QString(), statusLook(false), this);
    nameRow->addWidget(m_badge);
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    m_subtitle = ThemedLabel::compact(
        QString(), Theme::font(11), [] { return Theme::foreground(0.6); }, this);
    m_subtitle->setElided(true);
    texts->addWidget(m_subtitle);
    return texts;
}

// A hosted integration's controls: "Connected" and Disconnect, or Connect.
QWidget* UnifiedServerRow::buildIntegrationControls() {
    m_integrationControls = new QWidget(this);
    auto* controls = new QHBoxLayout(m_integrationControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    m_connectedPill =
        new BadgeLabel(tr("Connected"),
                       BadgeLabel::Look{
                           .text = [] { return Theme::signalText(Theme::Signal::green); },
                           .fill = [] { return Theme::signalText(Theme::Signal::green, 0.1); },
                           .fontSize = 11,
                           .paddingH = 8,
                           .paddingV = 4,
                           .dot = true,
                       },
                       m_integrationControls);
    controls->addWidget(m_connectedPill);
    m_disconnect = PlainButton::round(
        QStringLiteral("xmark.circle.fill"), 24, 14,
        [](const PlainButton&) { return PlainButton::Look{.content = Theme::foreground(0.48)}; },
        tr("Disconnect"), m_integrationControls);
    controls->addWidget(m_disconnect);
    m_connect = PlainButton::round(
        QStringLiteral("plus"), 28, 12,
        [](const PlainButton&) {
            return PlainButton::Look{.fill = Theme::foreground(0.1),
                                     .content = Theme::foreground()};
        },
        QString(), m_integrationControls);
    controls->addWidget(m_connect);
    connect(m_connect, &QAbstractButton::clicked, this, &UnifiedServerRow::connectIntegration);
    connect(m_disconnect, &QAbstractButton::clicked, this,
            &UnifiedServerRow::disconnectIntegration);
    return m_integrationControls;
}

// A custom server's controls, shown under the pointer: Connect or Disconnect, and Delete.
QWidget* UnifiedServerRow::buildServerControls() {
    m_serverControls = new QWidget(this);
    auto* controls = new QHBoxLayout(m_serverControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    m_serverToggle = PlainButton::round(
        QStringLiteral("play.fill"), 24, 12,
        [](const PlainButton&) {
            return PlainButton::Look{.fill = Theme::foreground(0.1),
                                     .content = Theme::foreground()};
        },
        tr("Connect"), m_serverControls);
    controls->addWidget(m_serverToggle);
    m_delete = PlainButton::round(
        QStringLiteral("trash"), 24, 14,
        [](const PlainButton&) {
            return PlainButton::Look{.content = Theme::signalText(Theme::Signal::red, 0.7)};
        },
        tr("Delete"), m_serverControls);
    controls->addWidget(m_delete);
    connect(m_serverToggle, &QAbstractButton::clicked, this, [this] {
        const MCPServer* s = m_item.server();
        if (s && s->status && s->status->connected)
            disconnectServer();
        else
            connectServer();
    });
    connect(m_delete, &QAbstractButton::clicked, this, &UnifiedServerRow::deleteServer);
    return m_serverControls;
}

void UnifiedServerRow::setItem(const SettingsItem& item) {
    m_item = item;
    refresh();
}

void UnifiedServerRow::hoverChanged(bool) {
    refresh();
}

std::optional<QString> UnifiedServerRow::statusBadge(const MCPServer& server) {
    if (!server.status)
        return std::nullopt;
    if (server.status->connected)
        return QString::number(server.status->tools ? server.status->tools->size() : 0) +
               QStringLiteral(" tools");
    if (server.status->error)
        return QStringLiteral("Error");
    return std::nullopt;
}

void UnifiedServerRow::refresh() {
    // A server's controls keep their place while hidden, so the row does not shift under the
    // pointer; an integration's row has none.
    QSizePolicy keep = m_serverControls->sizePolicy();
    keep.setRetainSizeWhenHidden(m_item.isCustom());
    m_serverControls->setSizePolicy(keep);
    m_name->setText(m_item.name());
    m_subtitle->setText(m_item.subtitle());
    if (const MCPServer* server = m_item.server()) {
        m_icon->showServer(server->name);
        const std::optional<QString> badge = statusBadge(*server);
        m_badge->setLook(statusLook(badge == QStringLiteral("Error")));
        m_badge->setText(badge.value_or(QString()));
        m_badge->setVisible(badge.has_value());
        const bool connected = server->status && server->status->connected;
        m_serverToggle->setSymbol(connected ? QStringLiteral("stop.fill")
                                            : QStringLiteral("play.fill"));
        m_serverToggle->setToolTip(connected ? tr("Disconnect") : tr("Connect"));
        m_integrationControls->hide();
        m_serverControls->setVisible(isHovered());
    } else {
        const ComposioIntegration& integration = *m_item.integration();
        m_icon->showIntegration(integration.icon);
        m_badge->hide();
        m_serverControls->hide();
        m_integrationControls->show();
        m_connectedPill->setVisible(integration.connected);
        m_disconnect->setVisible(integration.connected);
        m_connect->setVisible(!integration.connected);
        const std::optional<QString> connecting =
            m_ws ? m_ws->connectingToolkit() : std::optional<QString>();
        m_connect->setEnabled(!connecting.has_value());
        m_connect->setBusy(connecting == integration.id);
    }
}

void UnifiedServerRow::connectServer() {
    const MCPServer* server = m_item.server();
    if (!server || !m_ws || !m_ws->isConnected())
        return;
    m_ws->send(ConnectMCPServerRequest{.serverId = server->id},
               ConnectMCPServerRequest::messageType);
}

void UnifiedServerRow::disconnectServer() {
    const MCPServer* server = m_item.server();
    if (!server || !m_ws || !m_ws->isConnected())
        return;
    m_ws->send(DisconnectMCPServerRequest{.serverId = server->id},
               DisconnectMCPServerRequest::messageType);
}

void UnifiedServerRow::deleteServer() {
    const MCPServer* server = m_item.server();
    if (!server || !m_ws || !m_ws->isConnected())
        return;
    m_ws->send(DeleteMCPServerRequest{.serverId = server->id}, DeleteMCPServerRequest::messageType);
}

void UnifiedServerRow::connectIntegration() {
    const ComposioIntegration* integration = m_item.integration();
    if (integration && m_ws)
        m_ws->connectComposioAccount(integration->id);
}

void UnifiedServerRow::disconnectIntegration() {
    const ComposioIntegration* integration = m_item.integration();
    if (integration && integration->connectionId && m_ws)
        m_ws->disconnectComposioAccount(*integration->connectionId);
}

void UnifiedServerRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = Theme::controlRadius();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), r, r);
    p.fillPath(path, Theme::foreground(isHovered() ? 0.05 : 0.02));
    p.setPen(QPen(Theme::hairline(), 0.5));
    p.drawPath(path);
}
