#pragma once

#include "theme/Hoverable.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

class DraggableImageView;
class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QToolButton;
class RemoteImageLoader;

// One image of an answer: a placeholder while it downloads, then the image at the column's
// width (never enlarged beyond its own size) with a "Save" button while the pointer is over it.
// Addresses that are not http(s), and downloads that fail, end in the failed state; where the
// system cannot wall the picture decoder in, no answer image is decoded, and the failed state
// says so.
class DownloadableImageView : public Hoverable<QWidget> {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
public:
    enum class State { Loading, Loaded, Failed };
    Q_ENUM(State)

    static constexpr int placeholderPadding = 40;

    // Starts loading at once; `loader` defaults to the shared one.
    explicit DownloadableImageView(const QUrl& url, QWidget* parent = nullptr,
                                   RemoteImageLoader* loader = nullptr);

    QUrl url() const { return m_url; }
    State state() const { return m_state; }
    QImage image() const { return m_image; }

    // The width of the message column.
    void setBaseWidth(int width);

    // The name the save dialog proposes: the address's file name, or "image.png".
    QString proposedSaveName() const;
    // Asks where to save (without blocking) and writes the image there as PNG.
    void saveImage();
    // Writes the image as PNG to `path`; false when there is no image or the write fails.
    bool saveImageTo(const QString& path) const;

    QToolButton* saveButton() const { return m_saveButton; }
    QLabel* placeholderLabel() const { return m_label; }
    DraggableImageView* imageView() const { return m_imageView; }

signals:
    void stateChanged();

protected:
    void hoverChanged(bool hovered) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildPlaceholder();
    void buildSaveButton();
    void loadImage(RemoteImageLoader& loader);
    void setLoaded(const QImage& image);
    void setState(State state);
    // The failed state, saying `why` it was not loaded when there are words for it.
    void fail(const QString& why = {});
    void updateSaveButton();
    void applyTheme();
    void updateHeight();
    void layoutChildren();
    QRect imageRect() const;

    QUrl m_url;
    State m_state = State::Loading;
    QImage m_image;
    bool m_saveWanted = false;
    int m_baseWidth = 400;

    QWidget* m_placeholder = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_label = nullptr;
    DraggableImageView* m_imageView = nullptr;
    QToolButton* m_saveButton = nullptr;
    QGraphicsOpacityEffect* m_saveOpacity = nullptr;
    QPropertyAnimation* m_saveFade = nullptr;
};
