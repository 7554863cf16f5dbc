#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QTimer>

#include <functional>

// The plain-style buttons of the integration settings, drawn by hand so that they follow the
// theme: an optional fill and outline of a rounded shape, and a row of an optional symbol (or a
// spinner while busy) and an optional text, centred, in the content colour. Colours and the
// corner radius are read from the theme at paint time.
class ThemedButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        std::function<QColor()> fill{};              // absent or invalid: no fill
        std::function<QColor()> content{};           // text, symbol and spinner
        std::function<QColor()> outline{};           // absent or invalid: no outline (0.5 wide)
        std::function<qreal(qreal height)> radius{}; // absent: a capsule
        int paddingH = 14;
        int paddingV = 8;
        int spacing = 8;
        qreal fontSize = 12;
        qreal symbolSize = 12;
        qreal spinnerSize = 12;
        bool circle = false;    // a circle of the fixed size, symbol only
        bool fullWidth = false; // takes the whole width offered
        bool hideTextWhileBusy = false;
    };

    explicit ThemedButton(Look look, QWidget* parent = nullptr);

    // A round button of `side` points showing only `symbol` at `symbolSize`, in `content` on
    // `fill` (none when absent), with a tooltip.
    static ThemedButton* symbolButton(const QString& symbol, int side, qreal symbolSize,
                                      std::function<QColor()> content, std::function<QColor()> fill,
                                      const QString& tip, QWidget* parent);

    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    Look& look() { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont textFont() const;

    Look m_look;
    QString m_symbol;
    bool m_busy = false;
    QTimer m_frames;
};
