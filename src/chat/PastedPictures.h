#pragma once

#include "models/ChatAttachment.h"

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

// The pictures the chat writes itself: a pasted image becomes a PNG file in the private folder
// "tovix-attachments". A hold keeps such a file while any copy of it lives; the last one to go
// removes that very file, known by its device and inode, never another that has come to bear its
// name. Pictures an earlier run left behind (it crashed, or was killed) are removed at start.
// write() takes long for a large picture and may run on any thread.
class PastedPictures {
public:
    static constexpr const char* folderName = "tovix-attachments";

    // Writes the image as a PNG file of a name not in use, created afresh (never through a link,
    // never over another file); absent when it cannot be encoded or written (without a private
    // folder, the log and the screen say so).
    static std::optional<ChatAttachment> write(const QImage& image);

    // Keeps the file that write() made for `attachment` while any copy of the hold lives; null for
    // any other file, which is never removed.
    using Hold = std::shared_ptr<const void>;
    static Hold hold(const ChatAttachment& attachment);
    // Removes the file that write() made for `attachment`, when it is still the one written.
    static void remove(const ChatAttachment& attachment);

    // Removes the pictures in the folder that no run holds any more: at start, those an earlier
    // run left. Only regular files of ours named as write() names them, found in the folder itself
    // (no link followed, nothing below it); the number removed.
    static int removeLeftovers();
};
