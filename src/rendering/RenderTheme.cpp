#include "rendering/RenderTheme.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>

namespace {
QFont sized(QFont font, qreal size) {
    font.setPixelSize(qMax(1, qRound(size)));
    return font;
}
} // namespace

RenderTheme& RenderTheme::shared() {
    static RenderTheme* theme = new RenderTheme(qApp);
    return *theme;
}

RenderTheme::RenderTheme(QObject* parent) : QObject(parent) {
    // The default preset follows the desktop palette.
    if (qApp)
        qApp->installEventFilter(this);
}

bool RenderTheme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        emit changed();
    return QObject::eventFilter(watched, event);
}

QColor RenderTheme::foreground() const {
    return QGuiApplication::palette().color(QPalette::WindowText);
}

QColor RenderTheme::background() const {
    return QGuiApplication::palette().color(QPalette::Window);
}

QColor RenderTheme::accent() const {
    return QGuiApplication::palette().color(QPalette::Highlight);
}

double RenderTheme::borderRadius() const {
    return 12.0;
}

QFont RenderTheme::font(qreal size, QFont::Weight weight) {
    static const bool hasText =
        QFontDatabase::families().contains(QStringLiteral("Selecta-Regular"));
    if (hasText)
        return sized(QFont(QStringLiteral("Selecta-Regular")), size);
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setWeight(weight);
    return sized(system, size);
}

QFont RenderTheme::monospaceFont(qreal size, QFont::Weight weight) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setWeight(weight);
    return sized(mono, size);
}

QIcon RenderTheme::symbol(const QString& name, const QColor& color, int size) {
    Q_UNUSED(color);
    Q_UNUSED(size);
    QStyle* style = QApplication::style();
    if (name == QLatin1String("checkmark"))
        return style->standardIcon(QStyle::SP_DialogApplyButton);
    if (name == QLatin1String("square.and.arrow.down"))
        return style->standardIcon(QStyle::SP_DialogSaveButton);
    if (name == QLatin1String("doc.on.doc"))
        return QIcon::fromTheme(QStringLiteral("edit-copy"),
                                style->standardIcon(QStyle::SP_FileDialogContentsView));
    return {};
}
