#pragma once

#include "models/FileAttachmentRequest.h"

#include <QList>
#include <QString>

#include <optional>

// Everything picked up from the desktop travels in this value: selected text, files selected in a
// file manager, or a captured screen region. An absent text and an empty text are different, and
// so are absent files and an empty list.
struct DetectedContent {
    enum class ContentType { text, files, mixed, screenshot };

    ContentType type = ContentType::text;
    std::optional<QString> text;
    std::optional<QList<FileAttachmentRequest>> files;

    bool operator==(const DetectedContent&) const = default;
};
