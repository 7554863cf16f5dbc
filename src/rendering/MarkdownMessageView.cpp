#include "rendering/MarkdownMessageView.h"

#include "rendering/CodeBlockView.h"
#include "rendering/DownloadableImageView.h"
#include "rendering/DraggableImageView.h"
#include "rendering/SegmentHeightEstimate.h"
#include "rendering/SelectableTextView.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>

namespace {
// Segments this far above or below what shows count as near the screen (at least; a taller view
// port reaches as far again as it is tall), so that their views are there before they show.
constexpr int nearMargin = 400;
} // namespace

MarkdownMessageView::MarkdownMessageView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    m_renderTimer.setSingleShot(true);
    connect(&m_renderTimer, &QTimer::timeout, this, &MarkdownMessageView::renderNow);
    m_heightTimer.setSingleShot(true);
    connect(&m_heightTimer, &QTimer::timeout, this, [this] {
        m_sinceHeightReport.restart();
        updateGeometry();
    });
}

void MarkdownMessageView::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    m_onlyAppended = false;
    scheduleRender();
}

void MarkdownMessageView::appendText(QStringView more) {
    if (more.isEmpty())
        return;
    m_text.append(more);
    scheduleRender();
}

void MarkdownMessageView::scheduleRender() {
    m_pending = true;
    if (!m_renderTimer.isActive()) {
        // The first text shows on the next pass of the event loop, later ones a frame after
        // the last render: a fast stream costs one render per frame, not one per chunk.
        const qint64 since =
            m_sinceRender.isValid() ? m_sinceRender.elapsed() : minRenderIntervalMs;
        m_renderTimer.start(static_cast<int>(qMax<qint64>(0, minRenderIntervalMs - since)));
    }
    emit textChanged();
}

void MarkdownMessageView::renderNow() {
    m_renderTimer.stop();
    if (!m_pending)
        return;
    m_pending = false;
    m_sinceRender.restart();
    deleteRetired();
    // Text that only grew since the last render is parsed from where that render stopped.
    const QList<ContentSegment>& segments =
        m_onlyAppended ? m_parser.append(QStringView(m_text).mid(m_renderedLength))
                       : m_parser.update(m_text);
    m_onlyAppended = true;
    m_renderedLength = m_text.size();
    reconcile(segments, m_parser.stableCount());
    // A held height waits only while renders follow one another.
    if (m_heightTimer.isActive())
        m_heightTimer.start(heightDelay());
    emit rendered();
}

void MarkdownMessageView::showEvent(QShowEvent* event) {
    watchScrollArea();
    // The first frame already shows the answer; heights may have changed while hidden.
    renderNow();
    stack();
    QWidget::showEvent(event);
}

QWidget* MarkdownMessageView::segmentView(qsizetype index) {
    if (index < 0 || index >= segmentCount())
        return nullptr;
    Entry& entry = m_entries[static_cast<size_t>(index)];
    if (!entry.view) {
        entry.view = makeView(entry.segment);
        stack(index);
    }
    return entry.view;
}

bool MarkdownMessageView::hasSegmentView(qsizetype index) const {
    return index >= 0 && index < segmentCount() && m_entries[static_cast<size_t>(index)].view;
}

// The view's rectangle clipped by every widget it lies in, up to its window.
QRect MarkdownMessageView::shownRect() const {
    if (!isVisible())
        return {};
    QRect shown = rect();
    QPoint offset;
    for (const QWidget* widget = this; !widget->isWindow() && widget->parentWidget();
         widget = widget->parentWidget()) {
        offset += widget->pos();
        shown &= QRect(-offset, widget->parentWidget()->size());
    }
    return shown;
}

void MarkdownMessageView::revealNearby() {
    if (m_stacking)
        return;
    const QRect shown = shownRect();
    if (shown.isEmpty())
        return;
    const int margin = qMax(nearMargin, shown.height());
    const int top = shown.top() - margin;
    const int bottom = shown.bottom() + margin;
    for (qsizetype i = 0; i < segmentCount(); ++i) {
        const Entry& entry = m_entries[static_cast<size_t>(i)];
        if (entry.top > bottom)
            return;
        if (!entry.view && entry.top + entry.height >= top) {
            stack(i);
            return;
        }
    }
}

void MarkdownMessageView::watchScrollArea() {
    QAbstractScrollArea* area = nullptr;
    for (QWidget* widget = parentWidget(); widget && !area; widget = widget->parentWidget())
        area = qobject_cast<QAbstractScrollArea*>(widget);
    if (area == m_scrollArea)
        return;
    if (m_scrollArea)
        m_scrollArea->viewport()->removeEventFilter(this);
    disconnect(m_scrolled);
    m_scrollArea = area;
    if (!area)
        return;
    area->viewport()->installEventFilter(this);
    m_scrolled = connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                         &MarkdownMessageView::revealNearby);
}

void MarkdownMessageView::reconcile(const QList<ContentSegment>& segments, qsizetype stable) {
    const qsizetype count = segments.size();
    // Segments that were complete at the last update cannot have changed.
    for (qsizetype i = qMin(stable, segmentCount()); i < count; ++i) {
        const ContentSegment& segment = segments[i];
        if (i < segmentCount()) {
            Entry& entry = m_entries[static_cast<size_t>(i)];
            if (entry.view && updateInPlace(entry, segment))
                continue;
            if (entry.view)
                retire(entry.view);
            entry = {segment};
        } else {
            m_entries.push_back({segment});
        }
    }
    while (segmentCount() > count) {
        if (m_entries.back().view)
            retire(m_entries.back().view);
        m_entries.pop_back();
    }
    // Segments that were complete kept their views and heights: only what follows them moves,
    // and what follows a view above that changed its height by itself.
    stack(qMin(qMin(stable, count), m_resizedFrom), true);
}

// A replaced view may be the source of a drag in progress (whose nested event loop is what runs
// this render): it is hidden now and deleted once no drag runs.
void MarkdownMessageView::retire(QWidget* view) {
    view->removeEventFilter(this);
    view->hide();
    m_retired.push_back(view);
    deleteRetired();
}

void MarkdownMessageView::deleteRetired() {
    if (DraggableImageView::isDragging())
        return;
    for (QWidget* view : m_retired)
        view->deleteLater();
    m_retired.clear();
}

int MarkdownMessageView::heightOf(Entry& entry) const {
    if (QWidget* view = entry.view) {
        return view->minimumHeight() == view->maximumHeight() ? view->minimumHeight()
                                                              : view->sizeHint().height();
    }
    if (entry.estimate < 0)
        entry.estimate = SegmentHeightEstimate::of(entry.segment, m_viewWidth);
    return entry.estimate;
}

// Stacks the segments top-down, making the views of those that are on or near the screen.
// Heights are read for every segment, but only views whose place or height changed are touched,
// so a growing last segment moves nothing above it. A view made above what shows moves what
// shows by its height's difference from the estimate: the scroll area takes that back.
void MarkdownMessageView::stack(qsizetype from, bool rendering) {
    const int width = this->width() > 0 ? this->width() : m_viewWidth;
    from = qBound<qsizetype>(0, from, segmentCount());
    if (m_resizedFrom >= from)
        m_resizedFrom = std::numeric_limits<qsizetype>::max();
    // The views' own resize events while they are placed are not changes of theirs.
    const QScopedValueRollback<bool> stacking(m_stacking, true);
    const QRect shown = shownRect();
    const int margin = qMax(nearMargin, shown.height());
    const int nearTop = shown.top() - margin;
    const int nearBottom = shown.bottom() + margin;
    int shift = 0;
    int y = 0;
    if (from > 0) {
        const Entry& above = m_entries[static_cast<size_t>(from - 1)];
        y = above.top + above.height + segmentSpacing;
    }
    for (auto it = m_entries.begin() + from; it != m_entries.end(); ++it) {
        Entry& entry = *it;
        int height = heightOf(entry);
        if (!entry.view && !shown.isEmpty() && y <= nearBottom && y + height >= nearTop) {
            entry.view = makeView(entry.segment);
            const int made = heightOf(entry);
            if (y + height <= shown.top())
                shift += made - height;
            height = made;
        }
        entry.top = y;
        entry.height = height;
        if (QWidget* view = entry.view) {
            const QRect place(0, y, width, height);
            if (view->geometry() != place)
                view->setGeometry(place);
            if (!view->isVisibleTo(this))
                view->show();
        }
        y += height + segmentSpacing;
    }
    const int contentHeight = m_entries.empty() ? 0 : y - segmentSpacing;
    if (contentHeight != m_contentHeight) {
        m_contentHeight = contentHeight;
        reportContentHeight(rendering);
    }
    if (shift != 0 && m_scrollArea) {
        // The scroll area learns of the new height on its next layout; what shows stays in place
        // meanwhile too.
        QScrollBar* bar = m_scrollArea->verticalScrollBar();
        if (bar->value() + shift > bar->maximum())
            bar->setMaximum(bar->value() + shift);
        bar->setValue(bar->value() + shift);
    }
}

// A new height sets off the layouts of everything around the view (a scroll area following the
// end, a panel following its content). Renders forced by a fast stream can come much faster than
// a screen shows frames: the first height they give goes out at once; later ones are held while
// renders keep coming, and go out a frame after the last height or once renders pause, whichever
// comes first, so the end of a stream is not kept waiting for the frame. Heights from anything
// else (a loaded image, a new width) go out at once.
void MarkdownMessageView::reportContentHeight(bool rendering) {
    if (rendering) {
        if (m_heightTimer.isActive())
            return;
        if (heightDelay() > 0) {
            m_heightTimer.start(heightDelay());
            return;
        }
    }
    m_heightTimer.stop();
    m_sinceHeightReport.restart();
    updateGeometry();
}

int MarkdownMessageView::heightDelay() const {
    const qint64 since =
        m_sinceHeightReport.isValid() ? m_sinceHeightReport.elapsed() : minRenderIntervalMs;
    return static_cast<int>(std::clamp<qint64>(minRenderIntervalMs - since, 0, renderPauseMs));
}

QSize MarkdownMessageView::sizeHint() const {
    return {initialWidth, m_contentHeight};
}

QSize MarkdownMessageView::minimumSizeHint() const {
    return {0, m_contentHeight};
}

bool MarkdownMessageView::event(QEvent* event) {
    // A segment view changed its height (a loaded image, re-wrapped text): the views from it on
    // move. Requests from views that only showed or were placed move nothing.
    if (event->type() == QEvent::LayoutRequest && m_resizedFrom < segmentCount())
        stack(m_resizedFrom);
    else if (event->type() == QEvent::ParentChange && isVisible())
        watchScrollArea();
    return QWidget::event(event);
}

// Notes which segment view resized itself or had its own layout change, so that a layout
// request restacks from there instead of reading every view's height.
bool MarkdownMessageView::eventFilter(QObject* watched, QEvent* event) {
    if (m_scrollArea && watched == m_scrollArea->viewport()) {
        if (event->type() == QEvent::Resize)
            revealNearby();
        return QWidget::eventFilter(watched, event);
    }
    if (!m_stacking &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        for (qsizetype i = segmentCount() - 1; i >= 0; --i) {
            if (m_entries[static_cast<size_t>(i)].view == watched) {
                m_resizedFrom = qMin(m_resizedFrom, i);
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool MarkdownMessageView::updateInPlace(Entry& entry, const ContentSegment& segment) {
    if (entry.segment.kind != segment.kind)
        return false;
    switch (segment.kind) {
    case ContentSegment::Kind::TextGroup:
        static_cast<SelectableTextView*>(entry.view)->setBlocks(segment.blocks);
        break;
    case ContentSegment::Kind::CodeBlock: {
        // A block being written keeps its view while it grows (an open block's code ends in
        // line feeds that its next line or its closing fence takes back); other code is a new
        // block.
        QStringView before(entry.segment.code);
        while (before.endsWith(u'\n'))
            before.chop(1);
        if (!QStringView(segment.code).startsWith(before))
            return false;
        static_cast<CodeBlockView*>(entry.view)->setCode(segment.code, segment.language);
        break;
    }
    case ContentSegment::Kind::Image:
        if (segment.url != entry.segment.url)
            return false;
        break;
    }
    entry.segment = segment;
    return true;
}

QWidget* MarkdownMessageView::makeView(const ContentSegment& segment) {
    QWidget* view = nullptr;
    switch (segment.kind) {
    case ContentSegment::Kind::TextGroup: {
        auto* text = new SelectableTextView(this);
        text->setBaseWidth(m_viewWidth);
        text->setBlocks(segment.blocks);
        view = text;
        break;
    }
    case ContentSegment::Kind::CodeBlock: {
        auto* code = new CodeBlockView(this);
        code->setBaseWidth(m_viewWidth);
        code->setCode(segment.code, segment.language);
        view = code;
        break;
    }
    case ContentSegment::Kind::Image: {
        auto* image = new DownloadableImageView(segment.url, this, m_imageLoader);
        image->setContentsMargins(0, imagePadding, 0, imagePadding);
        image->setBaseWidth(m_viewWidth);
        view = image;
        break;
    }
    }
    view->installEventFilter(this);
    return view;
}

void MarkdownMessageView::moveEvent(QMoveEvent* event) {
    // Moved inside what encloses it: other segments may have come near the screen.
    revealNearby();
    QWidget::moveEvent(event);
}

void MarkdownMessageView::applyWidth(QWidget* view, ContentSegment::Kind kind) {
    switch (kind) {
    case ContentSegment::Kind::TextGroup:
        static_cast<SelectableTextView*>(view)->setBaseWidth(m_viewWidth);
        break;
    case ContentSegment::Kind::CodeBlock:
        static_cast<CodeBlockView*>(view)->setBaseWidth(m_viewWidth);
        break;
    case ContentSegment::Kind::Image:
        static_cast<DownloadableImageView*>(view)->setBaseWidth(m_viewWidth);
        break;
    }
}

void MarkdownMessageView::resizeEvent(QResizeEvent* event) {
    const int width = event->size().width();
    // A width of 0 (not laid out yet) is no measurement.
    if (width > 0 && width != m_viewWidth) {
        m_viewWidth = width;
        for (Entry& entry : m_entries) {
            if (entry.view)
                applyWidth(entry.view, entry.segment.kind);
            entry.estimate = -1;
        }
    }
    // The views span the width; a new height alone (the content grew) moves none of them.
    if (width != event->oldSize().width())
        stack();
    QWidget::resizeEvent(event);
}
