// Decodes a recorded mix of incoming frames (streamed chunks, lists of 50 conversations, lists of
// 100 memories, completions and activity) and compares the full decoding into server messages
// with a bare QJsonDocument::fromJson of the same frames.

#include "server/ServerMessage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QList<QByteArray> recordedFrames() {
    QList<QByteArray> frames;
    QJsonArray conversations;
    for (int i = 0; i < 50; ++i)
        conversations.append(QJsonObject{{"id", QString("conv-%1-4f6a-9b1c").arg(i)},
                                         {"title", QString("Conversation about topic %1").arg(i)},
                                         {"created_at", Q_INT64_C(1734000000000) + i},
                                         {"updated_at", Q_INT64_C(1734000500000) + i}});
    QJsonArray memories;
    for (int i = 0; i < 100; ++i)
        memories.append(
            QJsonObject{{"id", QString("mem-%1").arg(i)},
                        {"content", QString("The user prefers concise answers, %1").arg(i)},
                        {"category", "preference"},
                        {"importance", 5},
                        {"source", "chat"},
                        {"created_at", Q_INT64_C(1734000000000) + i},
                        {"updated_at", Q_INT64_C(1734000000000) + i}});
    for (int round = 0; round < 10; ++round) {
        frames.append(compact({{"type", "chunk"},
                               {"text", "Hello"},
                               {"isFirst", true},
                               {"timeToFirstChunkMs", 640}}));
        for (int i = 0; i < 40; ++i)
            frames.append(compact(
                {{"type", "chunk"}, {"text", QString("token %1 of a streamed answer ").arg(i)}}));
        frames.append(compact({{"type", "activity"},
                               {"activityStatus", "Opening page"},
                               {"toolName", "browser_navigate"}}));
        frames.append(compact({{"type", "done"},
                               {"conversationId", "conv-1"},
                               {"messageId", "msg-2"},
                               {"userMessageId", "msg-1"},
                               {"tokenCount", 512},
                               {"durationMs", 4200}}));
        frames.append(compact({{"type", "conversations_list"}, {"conversations", conversations}}));
        frames.append(compact({{"type", "memories_list"}, {"memories", memories}, {"total", 100}}));
        frames.append(compact({{"type", "pong"}}));
    }
    return frames;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QList<QByteArray> frames = recordedFrames();
    constexpr int rounds = 40;
    qint64 checksum = 0;

    // Warm up both paths once.
    for (const QByteArray& frame : frames) {
        checksum += QJsonDocument::fromJson(frame).object().size();
        checksum += static_cast<qint64>(ServerMessage::fromJson(frame).payload.index());
    }

    // Best of several interleaved runs, so that other load on the machine counts least.
    qint64 bareNs = std::numeric_limits<qint64>::max();
    qint64 decodeNs = std::numeric_limits<qint64>::max();
    QElapsedTimer timer;
    for (int repeat = 0; repeat < 7; ++repeat) {
        timer.start();
        for (int r = 0; r < rounds; ++r) {
            for (const QByteArray& frame : frames)
                checksum += QJsonDocument::fromJson(frame).object().size();
        }
        bareNs = std::min(bareNs, timer.nsecsElapsed());

        timer.start();
        for (int r = 0; r < rounds; ++r) {
            for (const QByteArray& frame : frames)
                checksum += static_cast<qint64>(ServerMessage::fromJson(frame).payload.index());
        }
        decodeNs = std::min(decodeNs, timer.nsecsElapsed());
    }

    const double frameCount = static_cast<double>(frames.size()) * rounds;
    std::printf("frames per run: %lld (checksum %lld)\n", static_cast<long long>(frameCount),
                static_cast<long long>(checksum));
    std::printf("qjson: %.0f frames/s\n", frameCount / (bareNs / 1e9));
    std::printf("decode: %.0f frames/s\n", frameCount / (decodeNs / 1e9));
    std::printf("ratio: decode-vs-qjson %.3f\n",
                static_cast<double>(decodeNs) / static_cast<double>(bareNs));
    return 0;
}
