#include "platform/devtools/BufferPool.h"
#include "platform/devtools/GatheredWrite.h"

#include <QtTest>

#include <memory>

namespace {

constexpr qsizetype poolBytes = 64 * 1024;

} // namespace

// Buffers read into again once their bytes have gone: the same memory comes back, never one in
// use, and never more of it than the pool keeps.
class BufferPoolTest : public QObject {
    Q_OBJECT
private slots:
    // A buffer that went out comes back empty, with its room, for the next read.
    void aBufferGivenBackIsTheNextTaken() {
        BufferPool pool(poolBytes, 4);
        QByteArray first = pool.take();
        QVERIFY(first.isEmpty());
        QVERIFY(first.capacity() >= poolBytes);
        first.append(poolBytes, 'x');
        const char* memory = first.constData();
        pool.give(std::move(first));
        QCOMPARE(pool.spares(), 1);

        const QByteArray again = pool.take();
        QCOMPARE(again.constData(), memory);
        QVERIFY(again.isEmpty());
        QVERIFY(again.capacity() >= poolBytes);
        QCOMPARE(pool.spares(), 0);
    }

    // Only buffers of about the pool's size are kept, and only as many as it keeps.
    void keepsOnlyAFewOfItsSize_data() {
        QTest::addColumn<qsizetype>("capacity");
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("kept");
        QTest::newRow("its size") << poolBytes << 1 << 1;
        QTest::newRow("up to twice its size") << 2 * poolBytes << 1 << 1;
        QTest::newRow("more than the most") << poolBytes << 6 << 4;
        QTest::newRow("too small to read a piece into") << poolBytes / 2 << 1 << 0;
        QTest::newRow("a long message gathered whole") << 40 * poolBytes << 1 << 0;
    }
    void keepsOnlyAFewOfItsSize() {
        QFETCH(qsizetype, capacity);
        QFETCH(int, given);
        QFETCH(int, kept);
        BufferPool pool(poolBytes, 4);
        for (int i = 0; i < given; ++i) {
            QByteArray buffer;
            buffer.reserve(capacity);
            pool.give(std::move(buffer));
        }
        QCOMPARE(pool.spares(), kept);
    }

    // A buffer still held by someone else is not read into: its bytes stay as they are.
    void aSharedBufferIsNotReadInto() {
        BufferPool pool(poolBytes, 4);
        QByteArray buffer = pool.take();
        buffer.append("still going out");
        const QByteArray stillHeld = buffer;
        pool.give(std::move(buffer));
        QByteArray next = pool.take();
        next.append("the next piece");
        QCOMPARE(stillHeld, QByteArray("still going out"));
        QVERIFY(next.capacity() >= poolBytes);
    }

    // A write gives its buffers back once it is done with them, once, from whichever write holds
    // them last; and lets them go when the pool has gone.
    void aWriteGivesItsBufferBackWhenItGoes() {
        const auto pool = std::make_shared<BufferPool>(poolBytes, 4);
        QByteArray buffer = pool->take();
        buffer.append("a piece");
        const char* memory = buffer.constData();
        {
            GatheredWrite outer;
            {
                GatheredWrite inner;
                inner.append(inner.hold(std::move(buffer), pool));
                outer.append(std::move(inner));
            }
            // Moved on, not let go.
            QCOMPARE(pool->spares(), 0);
            QCOMPARE(outer.size(), qsizetype(7));
        }
        QCOMPARE(pool->spares(), 1);
        QCOMPARE(pool->take().constData(), memory);

        GatheredWrite orphan;
        {
            auto gone = std::make_shared<BufferPool>(poolBytes, 4);
            orphan.append(orphan.hold(gone->take(), gone));
        }
        // The write outlives its pool: its buffer is simply let go.
        orphan = GatheredWrite();
        QCOMPARE(orphan.size(), qsizetype(0));
    }
};

QTEST_GUILESS_MAIN(BufferPoolTest)
#include "BufferPoolTest.moc"
