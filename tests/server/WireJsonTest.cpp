#include "server/Memory.h"
#include "server/ServerMessage.h"
#include "server/WireRecords.h"

#include <QJsonDocument>
#include <QtTest>

#include <limits>

#include <type_traits>

namespace {

template <typename T> struct Unwrapped { using Type = T; };
template <typename T> struct Unwrapped<std::optional<T>> { using Type = T; };

// A value of the wrong JSON type for a member: a number where text belongs, text anywhere else.
template <typename Member> QJsonValue wrongValueFor() {
    if constexpr (std::is_same_v<typename Unwrapped<Member>::Type, QString>)
        return 5;
    else
        return QStringLiteral("wrong");
}

template <typename T> QStringList fieldNames() {
    QStringList names;
    T probe{};
    T::fields(probe, [&](const auto& key, auto&) { names.append(QLatin1StringView(key)); });
    return names;
}

// Every key that fields() lists must be recognised: a value of the wrong type under it fails the
// whole record. Keys that only resemble a field's name must be ignored.
template <typename T> void checkEveryKeyIsMatched(const QJsonObject& valid) {
    QVERIFY2(T::fromJson(valid), "the base object must decode");
    T probe{};
    T::fields(probe, [&](const auto& key, auto& member) {
        using Member = std::remove_cvref_t<decltype(member)>;
        const QString name = QLatin1StringView(key);
        QJsonObject broken = valid;
        broken.insert(name, wrongValueFor<Member>());
        QVERIFY2(!T::fromJson(broken), qPrintable(name));

        QJsonObject lookalikes = valid;
        const QString lastUpper = name.left(name.size() - 1) + name.back().toUpper();
        for (const QString& near : {name + u'_', u'_' + name, name.chopped(1), lastUpper}) {
            if (near != name && !near.isEmpty() && !fieldNames<T>().contains(near))
                lookalikes.insert(near, wrongValueFor<Member>());
        }
        QVERIFY2(T::fromJson(lookalikes), qPrintable(name));
    });
}

QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class WireJsonTest : public QObject {
    Q_OBJECT
private slots:
    void matchesEveryKeyOfNarrowAndWideRecords() {
        checkEveryKeyIsMatched<Memory>(parse(
            R"({"id":"m","content":"c","category":"fact","importance":5,"created_at":1,"updated_at":2})"));
        checkEveryKeyIsMatched<Conversation>(parse(R"({"id":"c","created_at":1,"updated_at":2})"));
        checkEveryKeyIsMatched<MCPServer>(parse(
            R"({"id":"s","name":"n","transport":"stdio","enabled":true,"created_at":1,"updated_at":1})"));
        checkEveryKeyIsMatched<ServerMessageWrapper>(parse(R"({"type":"pong"})"));
    }

    void readsEachValueFromItsOwnKey_data() {
        QTest::addColumn<QByteArray>("json");
        // Unknown keys sort before, between and after the known ones, some sharing a prefix or
        // a length with them, one outside ASCII.
        QTest::newRow("known keys only") << QByteArray(
            R"({"id":"m","content":"body","category":"cat","importance":3,"source":"s","created_at":11,"updated_at":12})");
        QTest::newRow("unknown keys around them") << QByteArray(
            R"({"a":1,"category":"cat","categorz":[],"cb":2,"content":"body","created_at":11,"created_atx":"x","i":{},"id":"m","id0":"x","importance":3,"source":"s","sourcf":1,"updated_at":12,"zz":0,"\u00e9":1})");
        QTest::newRow("a key given twice keeps the last") << QByteArray(
            R"({"id":"first","id":"m","content":"body","category":"cat","importance":3,"source":"s","created_at":11,"updated_at":12})");
    }
    void readsEachValueFromItsOwnKey() {
        QFETCH(QByteArray, json);
        const auto memory = Memory::fromJson(QJsonDocument::fromJson(json).object());
        QVERIFY(memory);
        QCOMPARE(memory->id, QStringLiteral("m"));
        QCOMPARE(memory->content, QStringLiteral("body"));
        QCOMPARE(memory->category, QStringLiteral("cat"));
        QCOMPARE(memory->importance, 3);
        QCOMPARE(memory->source.value_or(QString()), QStringLiteral("s"));
        QCOMPARE(memory->created_at, 11);
        QCOMPARE(memory->updated_at, 12);
    }

    void emptyTextIsTextAndNullIsAbsent() {
        const auto empty = Memory::fromJson(parse(
            R"({"id":"","content":"","category":"","importance":0,"source":"","created_at":0,"updated_at":0})"));
        QVERIFY(empty);
        QVERIFY(empty->id.isEmpty());
        QVERIFY(empty->source && empty->source->isEmpty());
        const auto withNull = Memory::fromJson(parse(
            R"({"id":"m","content":"c","category":"f","importance":0,"source":null,"created_at":0,"updated_at":0})"));
        QVERIFY(withNull && !withNull->source);
        QVERIFY(!Memory::fromJson(parse(
            R"({"id":null,"content":"c","category":"f","importance":0,"created_at":0,"updated_at":0})")));
        QVERIFY(!Memory::fromJson(parse(
            R"({"id":"m","content":"c","category":"f","importance":0,"source":false,"created_at":0,"updated_at":0})")));
    }

    void envelopeIgnoresKeysOfTheSameLengthAsItsOwn() {
        const ServerMessage message = ServerMessage::fromJson(QByteArray(
            R"({"type":"done","typo":5,"conversationId":"c","conversationIx":5,"messageId":"m","messageIx":[],"tokenCount":7,"tokenCounx":"x"})"));
        const auto* done = message.as<ServerMessage::Done>();
        QVERIFY(done);
        QCOMPARE(done->conversationId, QStringLiteral("c"));
        QCOMPARE(done->messageId.value_or(QString()), QStringLiteral("m"));
        QCOMPARE(done->tokenCount.value_or(0), 7);
    }

    void wholeNumbersAroundTheExactDoubleLimit_data() {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("2^53 - 1") << QByteArray("9007199254740991") << true
                                  << Q_INT64_C(9007199254740991);
        QTest::newRow("2^53") << QByteArray("9007199254740992") << true
                              << Q_INT64_C(9007199254740992);
        QTest::newRow("-(2^53 + 1)")
            << QByteArray("-9007199254740993") << true << Q_INT64_C(-9007199254740993);
        QTest::newRow("2^62 + 1") << QByteArray("4611686018427387905") << true
                                  << Q_INT64_C(4611686018427387905);
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << false << Q_INT64_C(0);
        QTest::newRow("largest signed 64-bit")
            << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest signed 64-bit")
            << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
        QTest::newRow("2^63 written as a double")
            << QByteArray("9.223372036854775808e18") << false << Q_INT64_C(0);
        QTest::newRow("2^62 written as a double")
            << QByteArray("4.611686018427387904e18") << true << Q_INT64_C(4611686018427387904);
        QTest::newRow("far beyond") << QByteArray("1e300") << false << Q_INT64_C(0);
        QTest::newRow("whole number written as a double")
            << QByteArray("1.734e12") << true << Q_INT64_C(1734000000000);
        QTest::newRow("negative zero") << QByteArray("-0.0") << true << Q_INT64_C(0);
        QTest::newRow("half") << QByteArray("0.5") << false << Q_INT64_C(0);
    }
    void wholeNumbersAroundTheExactDoubleLimit() {
        QFETCH(QByteArray, number);
        QFETCH(bool, ok);
        QFETCH(qint64, expected);
        const auto conversation = Conversation::fromJson(
            QJsonDocument::fromJson(R"({"id":"c","updated_at":1,"created_at":)" + number + "}")
                .object());
        QCOMPARE(conversation.has_value(), ok);
        if (ok)
            QCOMPARE(conversation->created_at, expected);
    }
};

QTEST_GUILESS_MAIN(WireJsonTest)
#include "WireJsonTest.moc"
