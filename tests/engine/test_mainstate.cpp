/*
 * Checks that applyDefaults fills a MainState with its built-in texts, alphabets, options and
 * settings path, and that platform::withTrailingSeparator tidies the end of a folder path. Each
 * test builds its own MainState and calls applyDefaults with a root folder before it reads any
 * field. The defaults do not write every field, so a field set by hand between two calls keeps its
 * value. The separator test takes its rows from the data slot through QFETCH.
 */
#include "engine/files/platform.h"
#include "engine/state/mainstate.h"

#include <QTest>

using namespace verdaks;

class TestMainState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void builtInTexts() {
        MainState s;
        applyDefaults(s, QStringLiteral("/home/ann/"));
        // The exact sizes pin the built-in texts, so changing one character in any of them fails
        // here; modes 5, 6 and 7 are the only ones with texts, and the loops below check that
        // every other slot stays empty.
        QCOMPARE(s.secondTextByMode[5].size(), 495);
        QCOMPARE(s.secondTextByMode[6].size(), 400);
        QCOMPARE(s.firstTextByMode[7].size(), 99);
        QCOMPARE(s.secondTextByMode[7].size(), 18);
        // Each built-in text ends with a CR LF pair, the line end these texts use.
        for (const QString* t :
             {&s.secondTextByMode[5], &s.secondTextByMode[6], &s.firstTextByMode[7], &s.secondTextByMode[7]})
            QVERIFY(t->endsWith(u"\r\n"));
        for (int m : {0, 1, 2, 3, 4, 5, 6, 8})
            QVERIFY(s.firstTextByMode[m].isEmpty());
        for (int m : {0, 1, 2, 3, 4, 8})
            QVERIFY(s.secondTextByMode[m].isEmpty());
        // The help text of mode 6 keeps its Latin look-alike letters; only the
        // "у" of the first word is Cyrillic.
        QVERIFY(s.secondTextByMode[6].startsWith(u"Функция нaxoдит"));
        // Index 1 is the second letter of the first word and index 9 the second letter of the
        // second word, which must stay the Latin "a" and not the Cyrillic letter that looks the
        // same.
        QCOMPARE(s.secondTextByMode[6].at(1), QChar(u'у'));
        QCOMPARE(s.secondTextByMode[6].at(9), QChar(u'a'));
        QVERIFY(s.secondTextByMode[6].contains(u"<td background=\"form/P102034.JPG\">&nbsp;</td>\r\n"));
        QVERIFY(s.secondTextByMode[5].endsWith(u"после обработки получится \"p102034.jpg\"\r\n"));
    }

    void alphabetsAndOptions() {
        MainState s;
        applyDefaults(s, QStringLiteral("/home/ann/"));
        // Both counts must hold exactly; 118 is twice 59, and every member of the upper alphabet
        // must report isUpper.
        QCOMPARE(s.letterAlphabet.size(), 118);
        QCOMPARE(s.upperAlphabet.size(), 59);
        QVERIFY(s.letterAlphabet.contains(u'ё') && s.letterAlphabet.contains(u'Ё'));
        QVERIFY(s.upperAlphabet.contains(u'Ё'));
        for (QChar c : s.upperAlphabet)
            QVERIFY(c.isUpper());
        QCOMPARE(s.fileMask, QStringLiteral("*.htm, *.html"));
        // Only the form of the address is checked: the scheme prefix, the closing slash and part
        // of the host name.
        QVERIFY(s.siteAddress.startsWith(u"http://") && s.siteAddress.endsWith(u'/'));
        QVERIFY(s.siteAddress.contains(u"example."));
        QCOMPARE(s.caseMode, int16_t(0));
        QCOMPARE(s.siteMapFormat, int16_t(0));
    }

    // The separator that ends systemRoot and the one before the name are both kept.
    void settingsPathKeepsBothSeparators() {
        MainState s;
        applyDefaults(s, QStringLiteral("/home/ann/"));
        const QString sep = platform::separator();
        // A root that already ends in a separator still gets another one before the file name, so
        // the path has two separators in a row; with an empty root the path is the separator
        // followed by the file name.
        QCOMPARE(s.settingsPath, QStringLiteral("/home/ann/") + sep + QStringLiteral("merovil.log"));
        applyDefaults(s, QString());
        QCOMPARE(s.settingsPath, sep + QStringLiteral("merovil.log"));
    }

    void applyingTwiceEqualsOnce() {
        MainState a, b;
        applyDefaults(a, QStringLiteral("/r/"));
        applyDefaults(b, QStringLiteral("/r/"));
        // sourceFolder is changed between two calls to show that applyDefaults leaves it alone,
        // while the texts and the address come out the same as after a single call.
        b.sourceFolder = QStringLiteral("/kept/");
        applyDefaults(b, QStringLiteral("/r/"));
        QCOMPARE(b.sourceFolder, QStringLiteral("/kept/"));  // not set by the defaults
        QCOMPARE(b.firstTextByMode, a.firstTextByMode);
        QCOMPARE(b.secondTextByMode, a.secondTextByMode);
        QCOMPARE(b.siteAddress, a.siteAddress);
    }

    void trailingSeparatorRule_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "/srv/site"
                               << "/srv/site/";
        QTest::newRow("one already") << "/srv/site/"
                                     << "/srv/site/";
        // Any number of closing separators become one; a lone root stays as it is, and an empty
        // string gets no separator added.
        QTest::newRow("several") << "/srv/site///"
                                 << "/srv/site/";
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("relative") << "site"
                                  << "site/";
        QTest::newRow("empty") << ""
                               << "";
    }
    void trailingSeparatorRule() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(platform::withTrailingSeparator(in), out);
    }
};

QTEST_APPLESS_MAIN(TestMainState)
#include "test_mainstate.moc"
