#include "Hover.h"
#include "SettingsFile.h"

#include "BuildConfig.h"
#include "settings/AboutLink.h"
#include "settings/AboutSettingsView.h"
#include "settings/PrivacySection.h"
#include "settings/PrivacySettingsView.h"
#include "settings/ProductLinks.h"
#include "settings/TovixLogoView.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QTest>

// Stands in for the browser and the mail program.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class AboutPrivacyTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    UrlCatcher m_catcher;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        useSettingsFile(m_dir);
        for (const char* scheme : {"http", "https", "mailto", "file", "javascript", "tovix"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_catcher, "open");
    }
    void init() { m_catcher.opened.clear(); }

    void versionString_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << "1.4.2"
                              << "37"
                              << "VERSION 1.4.2 (37)";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "VERSION 0.0.0 (0)";
        QTest::newRow("no build") << "2.0"
                                  << ""
                                  << "VERSION 2.0 (0)";
    }
    void versionString() {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, text);
        QCOMPARE(AboutSettingsView::versionString(version, build), text);
    }

    void aboutShowsThisBuild() {
        AboutSettingsView pane;
        QCOMPARE(pane.versionLabel()->plainText(),
                 AboutSettingsView::versionString(QString::fromUtf8(BuildConfig::appVersion),
                                                  QString::fromUtf8(BuildConfig::buildNumber)));
        QStringList titles;
        for (AboutLink* link : pane.aboutLinks())
            titles.append(link->text());
        QCOMPARE(titles, (QStringList{"Website", "Twitter", "Privacy", "Terms", "Contact"}));
    }

    void linksWithoutAnAddressArePlainText() {
        AboutLink link(QStringLiteral("Website"), QString());
        link.show();
        QVERIFY(!link.hasAddress());
        hover(&link, true);
        QCOMPARE(link.look().content, Theme::foreground(0.4));
        QVERIFY(!link.look().underline);
        QTest::mouseClick(&link, Qt::LeftButton);
        QVERIFY(m_catcher.opened.isEmpty());
    }

    void linkOpensItsAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("web") << "https://tovix.example/terms" << true;
        QTest::newRow("plain http") << "http://tovix.example" << true;
        QTest::newRow("mail") << "mailto:hello@tovix.example" << true;
        QTest::newRow("not a URL") << "https://exa mple.com/%zz" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("own scheme") << "tovix://login-callback" << false;
    }
    void linkOpensItsAddress() {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        AboutLink link(QStringLiteral("Terms"), address);
        link.show();
        hover(&link, true);
        QCOMPARE(link.look().content, Theme::accent());
        QVERIFY(link.look().underline);
        hover(&link, false);
        QCOMPARE(link.look().content, Theme::foreground(0.4));
        QTest::mouseClick(&link, Qt::LeftButton);
        QCOMPARE(m_catcher.opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(m_catcher.opened.first(), QUrl(address));
    }

    void logoComesAliveUnderThePointer() {
        AboutSettingsView pane;
        pane.show();
        TovixLogoView* logo = pane.aboutLogo();
        QCOMPARE(logo->grayscale(), 0.2);
        QCOMPARE(logo->scale(), 1.0);
        hover(logo, true);
        QVERIFY(pane.isHoveringLogo());
        QTRY_COMPARE(logo->grayscale(), 0.0);
        QTRY_COMPARE(logo->scale(), 1.02);
        hover(logo, false);
        QTRY_COMPARE(logo->grayscale(), 0.2);
        QTRY_COMPARE(logo->scale(), 1.0);
    }

    void logoFollowsTheDesktopAppearance() {
        TovixLogoView logo(80, 20);
        const QPalette saved = QApplication::palette();
        QPalette dark = saved;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        QApplication::setPalette(dark);
        QCOMPARE(logo.variantName(), QStringLiteral("TovixIcon-lg-dark"));
        QPalette light = saved;
        light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
        QApplication::setPalette(light);
        QCOMPARE(logo.variantName(), QStringLiteral("TovixIcon-lg-white"));
        QApplication::setPalette(saved);
    }

    void privacyStatements() {
        PrivacySettingsView pane;
        QCOMPARE(pane.sections().size(), 3);
        const PrivacySection* first = pane.sections().first();
        QCOMPARE(first->numberLabel()->plainText(), QStringLiteral("01"));
        QCOMPARE(first->titleLabel()->plainText(), QStringLiteral("OUR PHILOSOPHY"));
        QVERIFY(first->contentLabel()->plainText().startsWith("Privacy is not a feature;"));
        QCOMPARE(pane.sections().at(1)->titleLabel()->plainText(), QStringLiteral("LOCAL-FIRST"));
        QCOMPARE(pane.sections().at(2)->titleLabel()->plainText(),
                 QStringLiteral("ZERO TELEMETRY"));
        QCOMPARE(pane.policyButton()->text(), QStringLiteral("Read Full Privacy Policy →"));
    }

    void privacyPolicyLink() {
        // The policy is the web site's "/privacy"; without a web site the link opens nothing.
        const QString site = QString::fromUtf8(BuildConfig::websiteUrl);
        QCOMPARE(ProductLinks::privacyPolicy().isEmpty(), site.isEmpty());
        PrivacySettingsView pane;
        pane.show();
        QTest::mouseClick(pane.policyButton(), Qt::LeftButton);
        QCOMPARE(m_catcher.opened.size(), site.isEmpty() ? 0 : 1);
    }

    void longStatementsWrap() {
        PrivacySection section(
            QStringLiteral("04"), QStringLiteral("Long"),
            QString(600, u'x').replace(QRegularExpression(QStringLiteral("x{10}")), "xxxxxxxxx "));
        section.setFixedWidth(300);
        section.show();
        QTRY_VERIFY(section.contentLabel()->height() >
                    5 * section.contentLabel()->fontMetrics().height());
    }
};

QTEST_MAIN(AboutPrivacyTest)
#include "AboutPrivacyTest.moc"
