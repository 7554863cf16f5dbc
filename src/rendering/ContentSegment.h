#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One block of running text inside a text group. Inline markup (bold, italic, code spans) stays
// in `text`; the text view styles it.
struct SelectableTextBlock {
    enum class Kind { Paragraph, Heading, Blockquote, ListItem };

    Kind kind = Kind::Paragraph;
    QString text;
    int level = 0;        // headings: the number of leading '#'
    int index = 0;        // list items: 0 for bullets, 1 for numbered items
    bool ordered = false; // list items
    int indentLevel = 0;  // list items; nesting is not detected

    static SelectableTextBlock paragraph(QString text);
    static SelectableTextBlock heading(int level, QString text);
    static SelectableTextBlock blockquote(QString text);
    static SelectableTextBlock listItem(QString text, int index, bool ordered, int indentLevel = 0);

    friend bool operator==(const SelectableTextBlock&, const SelectableTextBlock&) = default;
};

size_t qHash(const SelectableTextBlock& block, size_t salt = 0) noexcept;

// One piece of a parsed answer: a run of text blocks, a fenced code block or an image.
struct ContentSegment {
    enum class Kind { TextGroup, CodeBlock, Image };

    Kind kind = Kind::TextGroup;
    QList<SelectableTextBlock> blocks; // text groups; never empty
    QString code;                      // code blocks
    std::optional<QString> language;   // code blocks
    QUrl url;                          // images
    QString alt;                       // images

    static ContentSegment textGroup(QList<SelectableTextBlock> blocks);
    static ContentSegment codeBlock(QString code, std::optional<QString> language);
    static ContentSegment image(QUrl url, QString alt);

    // Identity across re-parses of a growing answer: equal content gives equal ids within a run.
    // A text group is known by its block count and first block, a code block by its code, an
    // image by its address.
    QString id() const;

    friend bool operator==(const ContentSegment&, const ContentSegment&) = default;
};
