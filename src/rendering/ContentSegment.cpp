#include "rendering/ContentSegment.h"

#include <QHash>

SelectableTextBlock SelectableTextBlock::paragraph(QString text) {
    SelectableTextBlock block;
    block.text = std::move(text);
    return block;
}

SelectableTextBlock SelectableTextBlock::heading(int level, QString text) {
    SelectableTextBlock block;
    block.kind = Kind::Heading;
    block.level = level;
    block.text = std::move(text);
    return block;
}

SelectableTextBlock SelectableTextBlock::blockquote(QString text) {
    SelectableTextBlock block;
    block.kind = Kind::Blockquote;
    block.text = std::move(text);
    return block;
}

SelectableTextBlock SelectableTextBlock::listItem(QString text, int index, bool ordered,
                                                  int indentLevel) {
    SelectableTextBlock block;
    block.kind = Kind::ListItem;
    block.text = std::move(text);
    block.index = index;
    block.ordered = ordered;
    block.indentLevel = indentLevel;
    return block;
}

size_t qHash(const SelectableTextBlock& block, size_t salt) noexcept {
    return qHashMulti(salt, static_cast<int>(block.kind), block.text, block.level, block.index,
                      block.ordered, block.indentLevel);
}

ContentSegment ContentSegment::textGroup(QList<SelectableTextBlock> blocks) {
    ContentSegment segment;
    segment.blocks = std::move(blocks);
    return segment;
}

ContentSegment ContentSegment::codeBlock(QString code, std::optional<QString> language) {
    ContentSegment segment;
    segment.kind = Kind::CodeBlock;
    segment.code = std::move(code);
    segment.language = std::move(language);
    return segment;
}

ContentSegment ContentSegment::image(QUrl url, QString alt) {
    ContentSegment segment;
    segment.kind = Kind::Image;
    segment.url = std::move(url);
    segment.alt = std::move(alt);
    return segment;
}

QString ContentSegment::id() const {
    switch (kind) {
    case Kind::TextGroup: {
        const size_t first = blocks.isEmpty() ? 0 : qHash(blocks.constFirst());
        return QStringLiteral("text-%1-%2").arg(blocks.size()).arg(first);
    }
    case Kind::CodeBlock:
        return QStringLiteral("code-%1").arg(qHash(code));
    case Kind::Image:
        return QStringLiteral("img-") + url.toString(QUrl::FullyEncoded);
    }
    return {};
}
