#include "rendering/RenderTheme.h"

#include "theme/SymbolIcon.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

RenderTheme& RenderTheme::shared() {
    static RenderTheme* theme = new RenderTheme(qApp);
    return *theme;
}

RenderTheme::RenderTheme(QObject* parent) : QObject(parent) {
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, &RenderTheme::changed);
}

QColor RenderTheme::foreground() const {
    const ThemeManager& theme = ThemeManager::shared();
    return theme.foregroundColor(theme.preset());
}

QColor RenderTheme::background() const {
    const ThemeManager& theme = ThemeManager::shared();
    return theme.backgroundColor(theme.preset());
}

QColor RenderTheme::accent() const {
    const ThemeManager& theme = ThemeManager::shared();
    return theme.accentColor(theme.preset());
}

double RenderTheme::borderRadius() const {
    return ThemeManager::shared().borderRadius();
}

QFont RenderTheme::font(qreal size, QFont::Weight weight) {
    return ThemeManager::font(size, weight);
}

QFont RenderTheme::monospaceFont(qreal size, QFont::Weight weight) {
    return ThemeManager::font(size, weight, ThemeManager::FontDesign::monospaced);
}

QColor RenderTheme::withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QIcon RenderTheme::symbol(const QString& name, const QColor& color, int size) {
    // Views ask for the same few icons over and over (every code block has a copy button).
    static QHash<QString, QIcon> cache;
    const QString key = name + u'|' + color.name(QColor::HexArgb) + u'|' + QString::number(size);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    QIcon icon;
    if (SymbolIcon::contains(name)) {
        icon = SymbolIcon::icon(name, color, size);
    } else {
        // Symbols the shared set does not have yet come from the style.
        QStyle* style = QApplication::style();
        if (name == QLatin1String("square.and.arrow.down"))
            icon = style->standardIcon(QStyle::SP_DialogSaveButton);
        else if (name == QLatin1String("doc.on.doc"))
            icon = QIcon::fromTheme(QStringLiteral("edit-copy"),
                                    style->standardIcon(QStyle::SP_FileDialogContentsView));
    }
    cache.insert(key, icon);
    return icon;
}
