#pragma once

#include "models/FileAttachmentRequest.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

// One file or image waiting in the chat input: the file as the wire carries it, a small thumbnail
// and the name shown. Two attachments are the same when their ids are. The chat's AttachmentReader
// makes them of the user's files and copies.
struct ChatAttachment {
    QUuid id;
    QImage thumbnail;
    FileAttachmentRequest fileRequest;
    QString fileName;
    // The chat wrote the file itself (a pasted image) and removes it once nothing holds it any
    // more (holdOwnFile()); a file of the user's own never is.
    bool isOwnFile = false;

    bool operator==(const ChatAttachment& other) const { return id == other.id; }

    static constexpr int thumbnailSide = 60;

    // Writes the image as a PNG into the private "tovix-attachments" folder; absent when it cannot
    // be encoded or written.
    static std::optional<ChatAttachment> fromImage(const QImage& image);
    // A copy shrunk (never enlarged) so that neither side exceeds `maxSide`.
    static QImage thumbnailOf(const QImage& image, int maxSide = thumbnailSide);

    // Keeps the file the chat wrote for `attachment` (a pasted picture) while any copy of the hold
    // lives; the last one to go removes the file. Null for a file the chat did not write.
    using FileHold = std::shared_ptr<const void>;
    static FileHold holdOwnFile(const ChatAttachment& attachment);
    // Removes the file when the chat wrote it into its private folder; anything else stays.
    static void removeOwnFile(const ChatAttachment& attachment);
};
