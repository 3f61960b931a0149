#include "engine/state/settingsfile.h"

#include "engine/files/filename.h"
#include "engine/text/cp1251.h"
#include "engine/text/pageencoding.h"

#include <QFileInfo>

#include <array>
#include <cerrno>
#include <optional>
#include <type_traits>

namespace verdaks {
namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

bool fitsCodePage(const QString& text) {
    for (QChar c : text)
        if (c.isSurrogate() || cp1251::fromUnicode(c.unicode()) < 0)
            return false;
    return true;
}
bool fitsCodePage(int16_t) { return true; }

QByteArray quoted(const QString& text, bool utf8) {
    // A folder is written as it is shown (the marks of names read as
    // Windows-1251 are for this run of the program only).
    const QString shown = filename::shown(text);
    QByteArray bytes = utf8 ? shown.toUtf8() : cp1251::encode(shown);
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

QByteArray field(const QString& text, bool utf8) { return quoted(text, utf8); }
QByteArray field(int16_t number, bool) { return QByteArray::number(number); }

// The record's twelve fields in file order, each as its place in the state
// (whose type is the field's kind) and its value in the defaults record:
// visit(place, byDefault) for each in turn, until one returns false. The
// defaults keep the site map's texts as they are: on a first start the
// built-in ones, else those read before a later field failed.
template <typename State, typename Visit>
bool visitFields(State& s, Visit&& visit) {
    const QString& root = s.systemRoot;
    auto& header = s.firstTextByMode[Mode::SiteMap];
    auto& footer = s.secondTextByMode[Mode::SiteMap];
    return visit(s.sourceFolder, root) && visit(s.outputFolder, root) && visit(s.recentFolders[0], root) &&
           visit(s.recentFolders[1], root) && visit(s.recentFolders[2], root) &&
           visit(s.recentFolders[3], root) && visit(header, header) && visit(footer, footer) &&
           visit(s.siteAddress, defaultSiteAddress()) && visit(s.caseMode, int16_t(0)) &&
           visit(s.siteMapFormat, int16_t(0)) && visit(s.fileMask, defaultFileMask());
}

// The ticks after the mask, in file order: subfolders, then the match rule.
constexpr int kTicks = 3;
std::array<bool*, kTicks> ticksOf(MainState& s) {
    return {&s.subfolders, &s.matchRule.ignoreCase, &s.matchRule.regex};
}
std::array<bool, kTicks> ticksOf(const MainState& s) {
    return {s.subfolders, s.matchRule.ignoreCase, s.matchRule.regex};
}

// The record of each field's current value (or of its default).
// Windows-1251 as always where every value fits it (older builds read
// that); else UTF-8 behind a byte order mark, so no value is lost.
QByteArray record(const MainState& s, bool defaults) {
    bool utf8 = false;
    visitFields(s, [&](const auto& value, const auto& byDefault) {
        utf8 = utf8 || !(defaults ? fitsCodePage(byDefault) : fitsCodePage(value));
        return true;
    });
    QByteArray out = utf8 ? QByteArray(kBom) : QByteArray();
    bool first = true;
    visitFields(s, [&](const auto& value, const auto& byDefault) {
        if (!first)
            out += ',';
        first = false;
        out += defaults ? field(byDefault, utf8) : field(value, utf8);
        return true;
    });
    // The ticks follow the twelve fields on the same line, each as 1 or 0,
    // and only up to the last one ticked: an older reader stops after the
    // mask (or after the subfolders) and never sees the rest, and a record
    // without a tick is byte for byte the older one.
    if (!defaults) {
        const std::array<bool, kTicks> ticks = ticksOf(s);
        int last = kTicks;
        while (last > 0 && !ticks[size_t(last - 1)])
            --last;
        for (int i = 0; i < last; ++i)
            out += ticks[size_t(i)] ? ",1" : ",0";
    }
    out += "\r\n";
    return out;
}

// A reader over the record's bytes, in the manner of a sequential "Input":
// blanks before a field are skipped, a field ends at a comma or a line end.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : b_(bytes) {
        if (b_.startsWith(kBom)) {
            utf8_ = true;
            pos_ = 3;
        }
    }

    enum class Status { Ok, Incomplete, OutOfRange };

    // Whether the field just read ended with a comma: another one follows on
    // the same line.
    bool fieldFollows() const { return commaEnded_; }

    // A text field. Quoted: up to the closing quote (a doubled quote is one
    // quote), then anything up to the delimiter is passed over. Unquoted: up
    // to the delimiter, trailing blanks dropped.
    Status read(QString& out) {
        skipBlanks();
        if (atEnd())
            return Status::Incomplete;
        QByteArray value;
        if (b_[pos_] == '"') {
            ++pos_;
            for (;;) {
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
            skipToDelimiter();
        } else {
            const qsizetype start = pos_;
            skipToDelimiter();
            value = b_.mid(start, pos_ - start).trimmed();
        }
        out = utf8_ ? decodeUtf8(value) : cp1251::decode(value);
        return consumeDelimiter();
    }

    // An integer field: a decimal number, 0 when the characters form none.
    Status read(int16_t& out) {
        skipBlanks();
        if (atEnd())
            return Status::Incomplete;
        const qsizetype start = pos_;
        skipToDelimiter();
        QByteArray field = b_.mid(start, pos_ - start).trimmed();
        if (field.size() >= 2 && field.startsWith('"') && field.endsWith('"'))
            field = field.mid(1, field.size() - 2).trimmed();
        qsizetype i = 0;
        bool negative = false;
        if (i < field.size() && (field[i] == '-' || field[i] == '+'))
            negative = field[i++] == '-';
        long long value = 0;
        bool digits = false;
        while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
            digits = true;
            value = value * 10 + (field[i] - '0');
            if (value > 100000)
                return Status::OutOfRange;
            ++i;
        }
        if (!digits)
            value = 0;
        if (negative)
            value = -value;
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
        commaEnded_ = false;
        if (atEnd())
            return Status::Ok;
        if (b_[pos_] == ',') {
            commaEnded_ = true;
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
    bool commaEnded_ = false;
    bool utf8_ = false;
};

}  // namespace

SettingsReadResult parseSettings(const QByteArray& bytes, MainState& s) {
    if (bytes.size() > kSettingsFileLimit)
        return SettingsReadResult::OtherFailure;
    Reader r(bytes);
    Reader::Status status = Reader::Status::Ok;
    visitFields(s, [&](auto& place, const auto&) {
        std::remove_reference_t<decltype(place)> value{};
        status = r.read(value);
        if (status == Reader::Status::Ok)
            place = value;
        return status == Reader::Status::Ok;
    });
    switch (status) {
    case Reader::Status::Ok: {
        // A file without the ticks (every older one) reads as unticked; so
        // does a field that is not a number.
        bool follows = r.fieldFollows();
        for (bool* tick : ticksOf(s)) {
            int16_t value = 0;
            *tick = follows && r.read(value) == Reader::Status::Ok && value != 0;
            follows = follows && r.fieldFollows();
        }
        return SettingsReadResult::Done;
    }
    case Reader::Status::Incomplete: return SettingsReadResult::RecordIncomplete;
    case Reader::Status::OutOfRange: return SettingsReadResult::OtherFailure;
    }
    return SettingsReadResult::OtherFailure;
}

SettingsReadResult readSettings(MainState& state) {
    const QFileInfo info(state.settingsPath);
    if (!info.exists()) {
        const QFileInfo folder(info.absolutePath());
        return folder.isDir() ? SettingsReadResult::FileNotFound : SettingsReadResult::PathNotFound;
    }
    QByteArray bytes;
    // One byte past the limit tells a file that is too long.
    if (fileio::readWholeFile(state.settingsPath, bytes, nullptr, kSettingsFileLimit + 1))
        return SettingsReadResult::OtherFailure;
    return parseSettings(bytes, state);
}

QByteArray settingsRecord(const MainState& s) { return record(s, false); }

QByteArray defaultSettingsRecord(const MainState& s) { return record(s, true); }

fileio::Error writeSettings(const MainState& state) {
    const QByteArray bytes = settingsRecord(state);
    return fileio::writeFileOrStream(state.settingsPath, {QByteArrayView(bytes)});
}

fileio::Error writeDefaultSettings(const MainState& state) {
    const QByteArray bytes = defaultSettingsRecord(state);
    return fileio::writeFileOrStream(state.settingsPath, {QByteArrayView(bytes)});
}

}  // namespace verdaks
