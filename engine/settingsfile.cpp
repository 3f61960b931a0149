/*
 * Reads and writes the settings as one comma-separated record of twelve fields, ended by CRLF:
 * nine quoted texts, two integers and a quoted file mask. quoted and record build the line in
 * Windows-1251, and Reader walks it field by field. parseSettings takes the fields in the same
 * order that settingsRecord writes them. readSettings tells a missing file apart from a missing
 * folder before it parses anything.
 */
#include "engine/settingsfile.h"

#include "engine/cp1251.h"

#include <QFileInfo>

#include <cerrno>
#include <optional>

namespace verdaks {
namespace {

// Quotes inside the text are doubled so that the reader's doubled-quote rule restores them: a"b is
// stored as "a""b".
QByteArray quoted(const QString& text) {
    QByteArray bytes = cp1251::encode(text);
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

// Writes the nine texts, each quoted and followed by a comma, then caseMode, siteMapFormat and the
// quoted mask: twelve fields, in the order parseSettings reads them.
QByteArray record(const QString (&texts)[9], int caseMode, int siteMapFormat, const QString& mask) {
    QByteArray out;
    for (const QString& t : texts) {
        out += quoted(t);
        out += ',';
    }
    out += QByteArray::number(caseMode);
    out += ',';
    out += QByteArray::number(siteMapFormat);
    out += ',';
    out += quoted(mask);
    out += "\r\n";
    return out;
}

// A reader over the record's bytes, in the manner of a sequential "Input":
// blanks before a field are skipped, a field ends at a comma or a line end.
class Reader {
public:
    // Keeps only a reference, so bytes must outlive the reader.
    explicit Reader(const QByteArray& bytes) : b_(bytes) {}

    enum class Status { Ok, Incomplete, OutOfRange };

    // A text field. Quoted: up to the closing quote (a doubled quote is one
    // quote), then anything up to the delimiter is passed over. Unquoted: up
    // to the delimiter, trailing blanks dropped.
    Status text(QString& out) {
        skipBlanks();
        if (atEnd())
            return Status::Incomplete;
        QByteArray value;
        // A quote opens a quoted field only when it is the first byte after the blanks; a quote
        // found later is an ordinary byte of an unquoted field.
        if (b_[pos_] == '"') {
            ++pos_;
            for (;;) {
                // A file that ends inside the quotes is Incomplete, not a shortened value.
                if (atEnd())
                    return Status::Incomplete;
                const char c = b_[pos_++];
                if (c == '"') {
                    if (!atEnd() && b_[pos_] == '"') {
                        value += '"';
                        ++pos_;
                        continue;
                    }
                    break;
                }
                value += c;
            }
            // Any bytes between the closing quote and the delimiter are dropped, so "ab"cd, reads
            // as ab.
            skipToDelimiter();
        } else {
            const qsizetype start = pos_;
            skipToDelimiter();
            value = b_.mid(start, pos_ - start).trimmed();
        }
        out = cp1251::decode(value);
        return consumeDelimiter();
    }

    // An integer field: a decimal number, 0 when the characters form none.
    Status integer(int16_t& out) {
        skipBlanks();
        if (atEnd())
            return Status::Incomplete;
        const qsizetype start = pos_;
        skipToDelimiter();
        QByteArray field = b_.mid(start, pos_ - start).trimmed();
        // A quoted integer is accepted, so "7" in quotes reads as 7.
        if (field.size() >= 2 && field.startsWith('"') && field.endsWith('"'))
            field = field.mid(1, field.size() - 2).trimmed();
        qsizetype i = 0;
        bool negative = false;
        if (i < field.size() && (field[i] == '-' || field[i] == '+'))
            negative = field[i++] == '-';
        long long value = 0;
        bool digits = false;
        // Reading stops at the first non-digit, so 12x gives 12. The cap of 100000 stops a long
        // run of digits from overflowing, and it lies above the int16 range, so the range check
        // below still decides.
        while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
            digits = true;
            value = value * 10 + (field[i] - '0');
            if (value > 100000)
                return Status::OutOfRange;
            ++i;
        }
        // A field with no digits, such as - or abc, gives 0 rather than a failure.
        if (!digits)
            value = 0;
        if (negative)
            value = -value;
        // A value outside int16 is OutOfRange; for example 40000 fails, while -32768 is accepted.
        if (value < -32768 || value > 32767)
            return Status::OutOfRange;
        out = int16_t(value);
        return consumeDelimiter();
    }

private:
    bool atEnd() const { return pos_ >= b_.size(); }
    void skipBlanks() {
        while (!atEnd() && (b_[pos_] == ' ' || b_[pos_] == '\t'))
            ++pos_;
    }
    void skipToDelimiter() {
        while (!atEnd() && b_[pos_] != ',' && b_[pos_] != '\r' && b_[pos_] != '\n')
            ++pos_;
    }
    // The end of the file counts as a delimiter for a field that is complete;
    // whether twelve fields came is the caller's count.
    Status consumeDelimiter() {
        // A CRLF, a lone LF or a lone CR each count as one delimiter. skipToDelimiter has always
        // run before this, so the current byte is a delimiter or the end.
        if (atEnd())
            return Status::Ok;
        if (b_[pos_] == ',') {
            ++pos_;
        } else if (b_[pos_] == '\r') {
            ++pos_;
            if (!atEnd() && b_[pos_] == '\n')
                ++pos_;
        } else if (b_[pos_] == '\n') {
            ++pos_;
        }
        return Status::Ok;
    }

    const QByteArray& b_;
    qsizetype pos_ = 0;
};

}  // namespace

SettingsReadResult parseSettings(const QByteArray& bytes, MainState& s) {
    Reader r(bytes);
    // The order here must match texts in settingsRecord; changing one needs the same change in the
    // other.
    QString* texts[9] = {&s.sourceFolder, &s.outputFolder, &s.recentFolders[0], &s.recentFolders[1],
                         &s.recentFolders[2], &s.recentFolders[3], &s.firstTextByMode[Mode::SiteMap],
                         &s.secondTextByMode[Mode::SiteMap], &s.siteAddress};
    // Only a record cut short maps to RecordIncomplete; OutOfRange becomes OtherFailure.
    auto result = [](Reader::Status st) {
        return st == Reader::Status::Incomplete ? SettingsReadResult::RecordIncomplete
                                                : SettingsReadResult::OtherFailure;
    };
    // Each field is stored as soon as it parses, so a failure part-way leaves the earlier fields
    // of s already changed. Bytes after the twelfth field are never read.
    for (QString* field : texts) {
        QString value;
        if (auto st = r.text(value); st != Reader::Status::Ok)
            return result(st);
        *field = value;
    }
    for (int16_t* field : {&s.caseMode, &s.siteMapFormat}) {
        int16_t value = 0;
        if (auto st = r.integer(value); st != Reader::Status::Ok)
            return result(st);
        *field = value;
    }
    QString mask;
    if (auto st = r.text(mask); st != Reader::Status::Ok)
        return result(st);
    s.fileMask = mask;
    return SettingsReadResult::Done;
}

SettingsReadResult readSettings(MainState& state) {
    const QFileInfo info(state.settingsPath);
    // A missing file gives FileNotFound when its folder exists and PathNotFound when the folder is
    // missing as well.
    if (!info.exists()) {
        const QFileInfo folder(info.absolutePath());
        return folder.isDir() ? SettingsReadResult::FileNotFound : SettingsReadResult::PathNotFound;
    }
    QByteArray bytes;
    // An error reported by the whole-file read gives OtherFailure without parsing.
    if (fileio::readWholeFile(state.settingsPath, bytes))
        return SettingsReadResult::OtherFailure;
    return parseSettings(bytes, state);
}

QByteArray settingsRecord(const MainState& s) {
    const QString texts[9] = {s.sourceFolder, s.outputFolder, s.recentFolders[0], s.recentFolders[1],
                              s.recentFolders[2], s.recentFolders[3], s.firstTextByMode[Mode::SiteMap],
                              s.secondTextByMode[Mode::SiteMap], s.siteAddress};
    return record(texts, s.caseMode, s.siteMapFormat, s.fileMask);
}

QByteArray defaultSettingsRecord(const MainState& s) {
    const QString& root = s.systemRoot;
    // Every folder field, the recent ones included, gets the system root; the site-map texts are
    // kept from the state, and case mode and format are 0.
    const QString texts[9] = {root, root, root, root, root, root, s.firstTextByMode[Mode::SiteMap],
                              s.secondTextByMode[Mode::SiteMap], defaultSiteAddress()};
    return record(texts, 0, 0, defaultFileMask());
}

fileio::Error writeSettings(const MainState& state) {
    const QByteArray bytes = settingsRecord(state);
    return fileio::writeFileSafely(state.settingsPath, {QByteArrayView(bytes)});
}

fileio::Error writeDefaultSettings(const MainState& state) {
    const QByteArray bytes = defaultSettingsRecord(state);
    return fileio::writeFileSafely(state.settingsPath, {QByteArrayView(bytes)});
}

}  // namespace verdaks
