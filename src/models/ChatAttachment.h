#pragma once

#include "models/FileAttachmentRequest.h"

#include <QImage>
#include <QString>
#include <QUuid>

// One file or image waiting in the chat input: the file as the wire carries it, a small thumbnail
// and the name shown. Two attachments are the same when their ids are. The chat's AttachmentReader
// makes them of the user's files and copies, PastedPictures of pasted pictures.
struct ChatAttachment {
    QUuid id;
    QImage thumbnail;
    FileAttachmentRequest fileRequest;
    QString fileName;
    // The chat wrote the file itself (a pasted image, see PastedPictures) and removes it once
    // nothing holds it any more; a file of the user's own never is.
    bool isOwnFile = false;

    bool operator==(const ChatAttachment& other) const { return id == other.id; }

    static constexpr int thumbnailSide = 60;

    // A copy shrunk (never enlarged) so that neither side exceeds `maxSide`.
    static QImage thumbnailOf(const QImage& image, int maxSide = thumbnailSide);
};
