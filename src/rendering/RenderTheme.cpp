#include "rendering/RenderTheme.h"

#include "theme/SymbolIcon.h"
#include "theme/ThemeManager.h"

#include <QApplication>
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

QIcon RenderTheme::symbol(const QString& name, const QColor& color, int size) {
    if (SymbolIcon::contains(name))
        return SymbolIcon::icon(name, color, size);
    // Symbols the shared set does not have yet come from the style.
    QStyle* style = QApplication::style();
    if (name == QLatin1String("square.and.arrow.down"))
        return style->standardIcon(QStyle::SP_DialogSaveButton);
    if (name == QLatin1String("doc.on.doc"))
        return QIcon::fromTheme(QStringLiteral("edit-copy"),
                                style->standardIcon(QStyle::SP_FileDialogContentsView));
    return {};
}
