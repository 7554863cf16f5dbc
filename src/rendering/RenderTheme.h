#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QObject>

// The rendering views' view of ThemeManager: the current preset's three colours, the corner
// radius, the text fonts and the symbol icons. `changed` fires whenever any of them may have
// changed.
class RenderTheme : public QObject {
    Q_OBJECT
public:
    static RenderTheme& shared();

    QColor foreground() const;
    QColor background() const;
    QColor accent() const;
    double borderRadius() const;

    // Text font at a pixel size; the weight applies only where the themed face is missing.
    static QFont font(qreal size, QFont::Weight weight = QFont::Normal);
    static QFont monospaceFont(qreal size, QFont::Weight weight = QFont::Normal);
    // The colour with its opacity replaced.
    static QColor withAlpha(QColor color, qreal alpha);
    // A symbol icon by its system-symbol name, in a colour.
    static QIcon symbol(const QString& name, const QColor& color, int size = 12);

signals:
    void changed();

private:
    explicit RenderTheme(QObject* parent = nullptr);
};
