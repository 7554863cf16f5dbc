#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

// The 36 × 36 icon of a row of the integrations pane. A hosted integration shows its logo when
// its icon is a web address (nothing while it loads or after a failure), else the icon text (an
// emoji, say) on a faint tile. A custom server shows the first letter of its name on a gradient
// whose hue comes from the name, so that one name always gets one colour.
class ServerRowIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 36;

    explicit ServerRowIcon(QWidget* parent = nullptr);

    void showIntegration(const QString& icon);
    void showServer(const QString& name);

    // The hue in [0, 1) for a server name.
    static qreal hue(const QString& name);
    // Whether an integration's icon text is loaded as an image.
    static bool isImageAddress(const QString& icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Kind { image, tile, server };

    Kind m_kind = Kind::tile;
    QString m_text;
    QString m_source;
    QImage m_image;
    QPointer<QObject> m_request;
};
