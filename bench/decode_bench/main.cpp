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
#include <vector>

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
    constexpr int rounds = 10;
    constexpr int samples = 31;
    qint64 checksum = 0;

    const auto timeBare = [&] {
        QElapsedTimer timer;
        timer.start();
        for (int r = 0; r < rounds; ++r) {
            for (const QByteArray& frame : frames)
                checksum += QJsonDocument::fromJson(frame).object().size();
        }
        return timer.nsecsElapsed();
    };
    const auto timeDecode = [&] {
        QElapsedTimer timer;
        timer.start();
        for (int r = 0; r < rounds; ++r) {
            for (const QByteArray& frame : frames)
                checksum += static_cast<qint64>(ServerMessage::fromJson(frame).payload.index());
        }
        return timer.nsecsElapsed();
    };

    // Warm up both paths once.
    timeBare();
    timeDecode();

    // Each sample times both paths back to back, in alternating order, so that both see the
    // same load on this shared machine; the median of the per-sample ratios ignores bursts of
    // other work that land on one path only.
    qint64 bareNs = std::numeric_limits<qint64>::max();
    qint64 decodeNs = std::numeric_limits<qint64>::max();
    std::vector<double> ratios;
    for (int sample = 0; sample < samples; ++sample) {
        qint64 bare = 0;
        qint64 decode = 0;
        if (sample % 2 == 0) {
            bare = timeBare();
            decode = timeDecode();
        } else {
            decode = timeDecode();
            bare = timeBare();
        }
        bareNs = std::min(bareNs, bare);
        decodeNs = std::min(decodeNs, decode);
        ratios.push_back(static_cast<double>(decode) / static_cast<double>(bare));
    }
    std::sort(ratios.begin(), ratios.end());

    const double frameCount = static_cast<double>(frames.size()) * rounds;
    std::printf("frames per sample: %lld, samples: %d (checksum %lld)\n",
                static_cast<long long>(frameCount), samples, static_cast<long long>(checksum));
    std::printf("qjson: %.0f frames/s (best sample)\n", frameCount / (bareNs / 1e9));
    std::printf("decode: %.0f frames/s (best sample)\n", frameCount / (decodeNs / 1e9));
    std::printf("ratio of best samples: %.3f, per-sample ratios %.3f to %.3f\n",
                static_cast<double>(decodeNs) / static_cast<double>(bareNs), ratios.front(),
                ratios.back());
    std::printf("ratio: decode-vs-qjson %.3f\n", ratios[ratios.size() / 2]);
    return 0;
}
