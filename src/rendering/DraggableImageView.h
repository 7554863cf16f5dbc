#pragma once

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <memory>

class QMimeData;
class QTemporaryDir;
template <typename T> class QFutureWatcher;

// A loaded answer image that can be dragged out of the chat as a PNG file. The file is written
// ahead of any drag, off the main thread, into a private temporary folder of its own, named
// after the image's address (or "generated_image.png"). A drag starts on the press.
class DraggableImageView : public QWidget {
    Q_OBJECT
public:
    explicit DraggableImageView(QWidget* parent = nullptr);
    ~DraggableImageView() override;

    void setImageUrl(const QUrl& url) { m_imageUrl = url; }
    // Shows the image and starts writing its drag file.
    void setImage(const QImage& image);
    QImage image() const { return m_image; }

    void setCornerRadius(qreal radius);

    // The prepared drag file, empty until its background write has finished.
    QString cachedTempFile() const { return m_cachedTempFile; }
    // The file a drag hands over: the prepared one, else written now. Empty without an image or
    // when no private folder can be made.
    QString dragFile();
    // What a drag puts on the clipboard: the file's address; none without a file, and without a
    // private folder the user is told why.
    QMimeData* makeDragData();

    // Drags run in a nested event loop; views must not be deleted while one is running.
    static bool isDragging() { return s_activeDrags > 0; }

signals:
    void tempFileWritten(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString destination();
    static bool writePng(const QImage& image, const QString& path);

    QImage m_image;
    QUrl m_imageUrl;
    qreal m_cornerRadius = 12;
    QString m_cachedTempFile;
    std::unique_ptr<QTemporaryDir> m_folder;
    QFutureWatcher<bool>* m_writer = nullptr;
    static inline int s_activeDrags = 0;
};
