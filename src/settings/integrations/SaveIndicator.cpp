#include "settings/integrations/SaveIndicator.h"

#include "theme/PlainButton.h"
#include "theme/SymbolLabel.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QTimer>

#include <algorithm>

SaveIndicator::SaveIndicator(const QString& buttonText, QWidget* parent)
    : QWidget(parent), m_text(buttonText) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_failure = ThemedLabel::compact(
        QString(), Theme::font(12), [] { return Theme::signalText(Theme::Signal::red); }, this);
    m_failure->setWrapping();
    m_failure->hide();
    row->addWidget(m_failure, 1);
    row->addWidget(buildSavedLine());
    row->addWidget(buildButton());
}

QWidget* SaveIndicator::buildSavedLine() {
    m_saved = new QWidget(this);
    auto* saved = new QHBoxLayout(m_saved);
    saved->setContentsMargins(0, 0, 0, 0);
    saved->setSpacing(4);
    saved->addWidget(new SymbolLabel(
        QStringLiteral("checkmark.circle.fill"), 12,
        [] { return Theme::signalText(Theme::Signal::green); }, m_saved));
    saved->addWidget(ThemedLabel::compact(
        QStringLiteral("Saved"), Theme::font(12),
        [] { return Theme::signalText(Theme::Signal::green); }, m_saved));
    m_saved->hide();
    return m_saved;
}

PlainButton* SaveIndicator::buildButton() {
    m_button = new PlainButton(m_text, this);
    m_button->setTextFont(Theme::font(12, QFont::Medium));
    m_button->setPadding(16, 8);
    m_button->setSpacing(4);
    m_button->setSpinnerSize(11);
    m_button->setBusyHidesText(false);
    m_button->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::accent(),
                                 .content = Theme::onAccent(),
                                 .radius = ThemeManager::shared().borderRadius() * 0.5};
    });
    connect(m_button, &QAbstractButton::clicked, this, &SaveIndicator::saveRequested);
    return m_button;
}

void SaveIndicator::setTimings(int savingMs, int savedMs) {
    m_savingMs = savingMs;
    m_savedMs = savedMs;
}

bool SaveIndicator::isShowingSuccess() const {
    return m_saved->isVisibleTo(this);
}

QString SaveIndicator::failure() const {
    return m_failure->isVisibleTo(this) ? m_failure->text() : QString();
}

void SaveIndicator::begin(const QString& failure) {
    start();
    finish(failure);
}

void SaveIndicator::start() {
    m_saving = true;
    m_savingSince.start();
    m_saved->hide();
    m_failure->hide();
    m_button->setEnabled(false);
    m_button->setBusy(true);
    m_button->setText(QStringLiteral("Saving..."));
}

void SaveIndicator::finish(const QString& failure) {
    const qint64 left = std::max<qint64>(0, m_savingMs - m_savingSince.elapsed());
    QTimer::singleShot(int(left), this, [this, failure] { finishSaving(failure); });
}

void SaveIndicator::finishSaving(const QString& failure) {
    m_saving = false;
    m_button->setEnabled(true);
    m_button->setBusy(false);
    m_button->setText(m_text);
    if (!failure.isEmpty()) {
        // A failure stays until the next save: it is not a passing confirmation.
        m_failure->setText(failure);
        m_failure->show();
        return;
    }
    m_saved->show();
    // Two saves in a row: the first one's hide may end the second confirmation early.
    QTimer::singleShot(m_savedMs, this, [this] { m_saved->hide(); });
}
