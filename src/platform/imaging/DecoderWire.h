#pragma once

#include "platform/imaging/DecodeRequest.h"

#include <QByteArray>
#include <QImage>

#include <optional>

class QIODevice;

// What the application and its decoder process say over the decoder's standard input and output:
// a request (its header, the content type, the picture's bytes) in, one answer (its header, the
// pixels row by row, no padding) out, in turn. No answer is trusted: the application reads one
// only within the limits of the request it answers.
namespace DecoderWire {
// Larger pictures are not sent: more than any caller reads from outside.
constexpr qsizetype maxPictureBytes = qsizetype(64) << 20;
constexpr qsizetype maxTypeBytes = 256;

struct RequestHeader {
    quint32 magic;
    quint32 typeBytes;
    quint64 pictureBytes;
    qint32 svgWidth;
    qint32 svgHeight;
    qint32 maxSide;
    qint32 unused;
    qint64 maxPixels;
};
struct AnswerHeader {
    quint32 magic;
    qint32 width; // 0 with a height of 0: no picture
    qint32 height;
    qint32 format; // QImage::Format: RGB32, ARGB32 or ARGB32_Premultiplied
};
constexpr quint32 requestMagic = 0x74767131; // "tvq1"
constexpr quint32 answerMagic = 0x74766131;  // "tva1"
// Sent once, before any answer, when the decoder is ready to read its first request (its walls
// are up): an answer header of no picture under this magic, its width the walls it raised.
constexpr quint32 readyMagic = 0x74767231; // "tvr1"

// The walls a decoder says it raised, before it read anything from outside.
enum Wall : quint32 {
    // Its own system call filter is in place: the kernel counts one more filter on it than before.
    ownFilter = 1,
    // It reads files only beneath the font folders (Landlock).
    filesBeneathFonts = 2,
    // It opens no file at all (its filter refuses opening).
    noFiles = 4,
    // Landlock refuses it every TCP connection and listening socket.
    noTcp = 8,
    // Landlock keeps its signals within its walls: it signals none of the user's processes.
    noOutsideSignals = 16,
    // Landlock keeps it from abstract Unix sockets made outside its walls (the X server's).
    noOutsideAbstractSockets = 32,
};
using Walls = quint32;
constexpr Walls allWalls =
    ownFilter | filesBeneathFonts | noFiles | noTcp | noOutsideSignals | noOutsideAbstractSockets;

// The application's side.
// The request's header and type, to be followed by its bytes; empty when it cannot be sent.
QByteArray requestHead(const DecodeRequest& request);

// Whether `header` is the decoder's word that it is ready.
bool isReady(const AnswerHeader& header);
// The walls the decoder's ready word `header` names.
Walls wallsOf(const AnswerHeader& header);

// Reads one answer as it arrives, straight into its picture.
class AnswerReader {
public:
    enum class State { reading, done, broken };

    // An answer to `request`: a picture larger than it allows breaks the protocol.
    explicit AnswerReader(const DecodeRequest& request);

    // Takes what `device` holds of the answer (nothing past its end).
    State take(QIODevice& device);
    State state() const { return m_state; }
    // The picture, once done (null for none).
    QImage image() const { return m_image; }

private:
    bool allows(const AnswerHeader& header) const;

    int m_maxSide = 0;
    qint64 m_maxPixels = 0;
    State m_state = State::reading;
    QByteArray m_header;
    QImage m_image;
    qint64 m_pixelBytesRead = 0;
};

// The decoder's side, on blocking descriptors.
// The next request, or none at the end of the input or when it breaks the protocol.
std::optional<DecodeRequest> readRequest(int fd);
// Writes the picture (or that there is none); false when the output is gone.
bool writeAnswer(int fd, const QImage& image);
// Says that the decoder is ready for its first request, behind `walls`; false when the output is
// gone.
bool writeReady(int fd, Walls walls);
} // namespace DecoderWire
