#include "rendering/MarkdownMessageView.h"

#include "rendering/CodeBlockView.h"
#include "rendering/DownloadableImageView.h"
#include "rendering/SelectableTextView.h"

#include <QResizeEvent>
#include <QVBoxLayout>

MarkdownMessageView::MarkdownMessageView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(segmentSpacing);
    m_layout->addStretch(1);

    // Chunks that arrive together are rendered once, on the next pass of the event loop.
    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(0);
    connect(&m_renderTimer, &QTimer::timeout, this, &MarkdownMessageView::renderNow);
}

void MarkdownMessageView::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    m_pending = true;
    if (!m_renderTimer.isActive())
        m_renderTimer.start();
    emit textChanged();
}

void MarkdownMessageView::renderNow() {
    m_renderTimer.stop();
    if (!m_pending)
        return;
    m_pending = false;
    const QList<ContentSegment>& segments = m_parser.update(m_text);
    reconcile(segments, m_parser.stableCount());
    emit rendered();
}

void MarkdownMessageView::showEvent(QShowEvent* event) {
    // The first frame already shows the answer.
    renderNow();
    QWidget::showEvent(event);
}

QWidget* MarkdownMessageView::segmentView(qsizetype index) const {
    if (index < 0 || index >= segmentCount())
        return nullptr;
    return m_entries[static_cast<size_t>(index)].view;
}

void MarkdownMessageView::reconcile(const QList<ContentSegment>& segments, qsizetype stable) {
    const qsizetype count = segments.size();
    for (qsizetype i = 0; i < count; ++i) {
        const ContentSegment& segment = segments[i];
        if (i < segmentCount()) {
            Entry& entry = m_entries[static_cast<size_t>(i)];
            // Segments that were complete at the last update cannot have changed.
            if (i < stable)
                continue;
            if (updateInPlace(entry, segment))
                continue;
            QWidget* view = makeView(segment);
            m_layout->insertWidget(static_cast<int>(i), view);
            entry.view->hide();
            entry.view->deleteLater();
            m_layout->removeWidget(entry.view);
            entry = {segment, view};
        } else {
            QWidget* view = makeView(segment);
            m_layout->insertWidget(static_cast<int>(i), view);
            m_entries.push_back({segment, view});
        }
    }
    while (segmentCount() > count) {
        QWidget* view = m_entries.back().view;
        m_layout->removeWidget(view);
        view->hide();
        view->deleteLater();
        m_entries.pop_back();
    }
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
    return view;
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
        for (const Entry& entry : m_entries)
            applyWidth(entry.view, entry.segment.kind);
    }
    QWidget::resizeEvent(event);
}
