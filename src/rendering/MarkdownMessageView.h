#pragma once

#include "rendering/IncrementalMarkdownParser.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <limits>
#include <vector>

class QAbstractScrollArea;
class RemoteImageLoader;

// The view of one answer, while it streams and once it is complete: the Markdown text cut into
// segments, one view per segment stacked 12 pixels apart (text groups as selectable rich text,
// code blocks with a copy button, images with 8 more pixels above and below). The caller
// places its own margins around it.
//
// Only segments on or near the screen have views: the others stand as estimates of their
// heights until scrolling brings them near, so a long answer shown at once costs what its visible
// part costs. While the view is scrolled, a view made above what shows keeps what shows in place.
//
// Streaming stays cheap: text changes that arrive within a frame are parsed once, a growing answer
// is parsed from its last complete line on, views of segments that did not change are kept as
// they are, a text or code view whose segment only grew is updated in place, and only views
// whose place or height changed are moved. The enclosing layouts learn of the content height
// that renders give at most once a frame, however often the view renders, and as soon as the
// renders pause.
class MarkdownMessageView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    static constexpr int segmentSpacing = 12;
    static constexpr int imagePadding = 8;
    static constexpr int initialWidth = 400;
    // Renders follow one another at most this often; chunks in between are rendered together.
    static constexpr int minRenderIntervalMs = 16;
    // Renders forced faster than that hold their heights back until this long without a render.
    static constexpr int renderPauseMs = 2;

    explicit MarkdownMessageView(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // Takes the answer's text; the views follow on the event loop, at most once a frame.
    void setText(const QString& text);
    // Adds text at the end of the answer, as setText would with the longer text, without
    // copying what came before.
    void appendText(QStringView more);
    // Applies a pending text at once.
    void renderNow();

    const QList<ContentSegment>& segments() const { return m_parser.segments(); }
    qsizetype segmentCount() const { return static_cast<qsizetype>(m_entries.size()); }
    // The view of a segment, made now if it was not yet.
    QWidget* segmentView(qsizetype index);
    // Whether the segment has its view (it is or was on or near the screen).
    bool hasSegmentView(qsizetype index) const;
    // The width text wraps to: the view's own width once it has one, 400 before.
    int viewWidth() const { return m_viewWidth; }

    // Image loader for the image views (the shared one by default).
    void setImageLoader(RemoteImageLoader* loader) { m_imageLoader = loader; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged();
    // The segment views now show the current text.
    void rendered();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Entry {
        ContentSegment segment;
        // Null while the segment has stayed far from the screen.
        QWidget* view = nullptr;
        // The estimated height of a segment without a view at viewWidth(), -1 when not worked
        // out yet.
        int estimate = -1;
        // The place the segment takes, with its view or its estimate.
        int top = 0;
        int height = 0;
    };

    void scheduleRender();
    void reconcile(const QList<ContentSegment>& segments, qsizetype stable);
    bool updateInPlace(Entry& entry, const ContentSegment& segment);
    QWidget* makeView(const ContentSegment& segment);
    void applyWidth(QWidget* view, ContentSegment::Kind kind);
    // Places the views from `from` on; the ones above it keep their places. A render's new
    // content height waits for the next frame when the last one went out less than a frame ago.
    void stack(qsizetype from = 0, bool rendering = false);
    void reportContentHeight(bool rendering);
    // How long a render's new height waits: until a frame after the last height, at most until
    // renders pause.
    int heightDelay() const;
    void retire(QWidget* view);
    void deleteRetired();
    int heightOf(Entry& entry) const;
    // The part of the view that shows, in its own coordinates, empty when none does.
    QRect shownRect() const;
    // Makes the views of segments that came near the screen.
    void revealNearby();
    // Follows the scroll area the view is in, whose scrolling brings segments near.
    void watchScrollArea();

    QString m_text;
    // Whether m_text is the last rendered text (m_renderedLength long) with more after it.
    bool m_onlyAppended = true;
    qsizetype m_renderedLength = 0;
    bool m_pending = false;
    QTimer m_renderTimer;
    QElapsedTimer m_sinceRender;
    QTimer m_heightTimer;
    QElapsedTimer m_sinceHeightReport;
    IncrementalMarkdownParser m_parser;
    std::vector<Entry> m_entries;
    // The first view whose height may have changed by itself since the views were stacked
    // (segmentCount() or more: none), and whether the views are being stacked now.
    qsizetype m_resizedFrom = std::numeric_limits<qsizetype>::max();
    bool m_stacking = false;
    std::vector<QWidget*> m_retired;
    QPointer<QAbstractScrollArea> m_scrollArea;
    QMetaObject::Connection m_scrolled;
    int m_contentHeight = 0;
    int m_viewWidth = initialWidth;
    RemoteImageLoader* m_imageLoader = nullptr;
};
