#include "engine/files/filename.h"
#include "engine/journal/journalindex.h"

#include <QTest>
#include <QTimeZone>

using namespace verdaks::undo::journalindex;

namespace {

Record record(Kind kind) {
    Record r;
    r.kind = kind;
    r.seq = 42;
    return r;
}

// A record of each kind with every field its kind has, paths with what an
// index must escape (a tab, a line break, "%", a name that is not UTF-8).
Record full(Kind kind) {
    Record r = record(kind);
    const QString odd = verdaks::filename::pathFromDisk(
        "/\xd1\x81\xd0\xb0\xd0\xb9\xd1\x82/a\tb\nc%20/\xcd\xee\xe2.htm");
    const bool kept = kind == Kind::Write || kind == Kind::FileRemoved;
    const bool renamed = kind == Kind::Move || kind == Kind::FolderRenamed;
    if (kind == Kind::Done)
        return r;
    if (kind == Kind::Identity) {
        r.id = {0xfffffffffffffff1ull, 1234567890123ull};
        return r;
    }
    r.path = odd;
    if (renamed)
        r.newPath = "/сайт/новое имя.htm";
    if (kept || kind == Kind::Move) {
        r.entry = "ru/Страница.HTM";
        r.oldSize = kind == Kind::Write ? -1 : 70000;
        r.oldMtime = 1765650000123456789;
    }
    if (kept)
        r.kept = kind == Kind::Write ? Kept::Link : Kept::Clone;
    if (kind == Kind::Write) {
        r.newSize = 123;
        r.newHash = "9f86d081884c7d65:9a2feaa0c55ad015";
    }
    return r;
}

}  // namespace

Q_DECLARE_METATYPE(Record)
Q_DECLARE_METATYPE(Kind)

class TestJournalIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each kind written and read back is the record it was.
    void roundTrip_data() {
        QTest::addColumn<Record>("r");
        QTest::newRow("write") << full(Kind::Write);
        QTest::newRow("file removed") << full(Kind::FileRemoved);
        QTest::newRow("move") << full(Kind::Move);
        QTest::newRow("folder renamed") << full(Kind::FolderRenamed);
        QTest::newRow("folder made") << full(Kind::FolderMade);
        QTest::newRow("folder removed") << full(Kind::FolderRemoved);
        QTest::newRow("done") << full(Kind::Done);
        QTest::newRow("identity") << full(Kind::Identity);
        Record copy = full(Kind::FileRemoved);
        copy.kept = Kept::Copy;
        QTest::newRow("removed, kept as a copy") << copy;
        Record none = full(Kind::Write);
        none.kept = Kept::None;
        QTest::newRow("write of a new file") << none;
    }
    void roundTrip() {
        QFETCH(Record, r);
        const QByteArray text = line(r);
        QVERIFY(text.endsWith('\n'));
        QCOMPARE(text.count('\n'), 1);
        const std::optional<Record> back = parse(text.chopped(1));
        QVERIFY(back);
        QVERIFY2(*back == r, text.constData());
    }

    // Lines as older builds wrote them read as they did; a line cut off by
    // a kill, or of a kind not known, is no record.
    void olderLines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");
        QTest::newRow("write") << QByteArray("W\t3\ta.htm\t/s/a.htm\tL\t-1\t0\t12\t1:2") << true
                               << Kind::Write << "/s/a.htm";
        QTest::newRow("removal, kept by a reflink") << QByteArray("R\t4\t\t/s/sitemap2.xml\tR\t5\t6") << true
                                                    << Kind::FileRemoved << "/s/sitemap2.xml";
        QTest::newRow("move") << QByteArray("M\t1\tA.HTM\t/s/A.HTM\t/s/a.htm\t10\t20") << true << Kind::Move
                              << "/s/A.HTM";
        QTest::newRow("folder renamed")
            << QByteArray("F\t2\t/s/Ru\t/s/ru") << true << Kind::FolderRenamed << "/s/Ru";
        QTest::newRow("folder made") << QByteArray("K\t5\t/o/ru") << true << Kind::FolderMade << "/o/ru";
        QTest::newRow("folder removed") << QByteArray("X\t6\t/o/ru") << true << Kind::FolderRemoved << "/o/ru";
        QTest::newRow("done") << QByteArray("D\t6") << true << Kind::Done << "";
        QTest::newRow("identity") << QByteArray("I\t1\t2049\t77") << true << Kind::Identity << "";
        QTest::newRow("escaped path") << QByteArray("K\t5\t/o/%D1%80%D1%83%09x") << true << Kind::FolderMade
                                      << QString::fromUtf8("/o/ру\tx");
        QTest::newRow("write cut off")
            << QByteArray("W\t3\ta.htm\t/s/a.htm\tL\t-1\t0\t12") << false << Kind::Write << "";
        QTest::newRow("number alone") << QByteArray("W") << false << Kind::Write << "";
        QTest::newRow("identity cut off") << QByteArray("I\t1\t2049") << false << Kind::Write << "";
        QTest::newRow("two letters") << QByteArray("WW\t1\t/a") << false << Kind::Write << "";
        QTest::newRow("kind not known") << QByteArray("Z\t1\t/a") << false << Kind::Write << "";
        QTest::newRow("zeros after a kill") << QByteArray(40, '\0') << false << Kind::Write << "";
    }
    void olderLines() {
        QFETCH(QByteArray, text);
        QFETCH(bool, read);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        const std::optional<Record> r = parse(text);
        QCOMPARE(bool(r), read);
        if (!r)
            return;
        QCOMPARE(r->kind, kind);
        QCOMPARE(r->path, path);
        QCOMPARE(line(*r).chopped(1), text);  // as it was written
    }

    // The header round trip, with and without a place of its own for the
    // kept files; an older build's header (no sequence, no place) reads too.
    void header_data() {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept with the index") << false;
        QTest::newRow("kept on the site's file system") << true;
    }
    void header() {
        QFETCH(bool, kept);
        Header h;
        h.mode = 3;
        h.undoes = "20261213-193000000-0000042-1";
        h.sequence = 17;
        h.source = QString::fromUtf8("/сайт/");
        h.output = "/out/";
        h.started = QDateTime(QDate(2026, 12, 13), QTime(19, 30, 1, 250), Qt::UTC);
        if (kept)
            h.kept = {"/mnt/usb/.verdaks-1000/20261213-193000000-0000042-2", {2049, 77}};
        const QByteArray text = headerText(h) + "W\t1";
        Header back;
        QCOMPARE(readHeader(text.split('\n'), back), 8 + int(kept));
        QCOMPARE(back, h);
        QCOMPARE(text.count("\nkept\t"), int(kept));
    }
    // What tells a run apart: the text (any characters, one line of the
    // header) and the check's pages, each a key of its own that an older
    // build passes over; a header without them is the older one byte for byte.
    void headerWithSubject() {
        Header h;
        h.mode = 0;
        h.source = h.output = "/s/";
        h.started = QDateTime(QDate(2026, 12, 14), QTime(16, 50, 7), Qt::UTC);
        const QByteArray plain = headerText(h);
        QVERIFY(!plain.contains("\ntext\t") && !plain.contains("\nchecked\t"));
        h.text = QString::fromUtf8("Москва\r\n\tот 50% и \"больше\"\n--\n");
        h.checkedPages = 5;
        const QByteArray text = headerText(h);
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), plain.split('\n').size() + 2);
        QVERIFY(lines.contains("checked\t5"));
        for (const QByteArray& line : lines.mid(1, lines.size() - 3))
            QVERIFY2(line.count('\t') == 1, line.constData());
        Header back;
        QCOMPARE(readHeader(QByteArray(text + "W\t1").split('\n'), back), lines.size() - 1);
        QCOMPARE(back, h);
        // One "--", at the end: an older build's reader, which stops there
        // and passes over keys it does not know, reads the rest as before.
        QCOMPARE(lines.indexOf("--"), lines.size() - 2);
        QCOMPARE(lines.count("--"), 1);
    }
    void olderHeader() {
        const QByteArray text =
            "verdaks-undo\t1\nmode\t0\nundoes\t\nsource\t/s/\noutput\t/s/\n"
            "started\t2026-01-02T03:04:05.006Z\n--\nW\t1";
        Header h;
        QCOMPARE(readHeader(text.split('\n'), h), 7);
        QCOMPARE(h.mode, 0);
        QCOMPARE(h.sequence, 0);
        QCOMPARE(h.source, "/s/");
        QVERIFY(h.kept.folder.isEmpty());
        QCOMPARE(h.started, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC));
        // Not an index, or one cut off before its header's end.
        QCOMPARE(readHeader(QByteArray("verdaks-undo\t2\n--").split('\n'), h), -1);
        QCOMPARE(readHeader(text.left(text.indexOf("--")).split('\n'), h), -1);
    }
};

QTEST_GUILESS_MAIN(TestJournalIndex)
#include "test_journalindex.moc"
