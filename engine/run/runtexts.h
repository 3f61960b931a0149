#pragma once
// The run's own texts, exactly as shown: the titles of its messages, the
// summary of each mode, the list of files it could not change.

#include "engine/state/mode.h"

#include <QList>
#include <QString>

namespace verdaks {

enum class MessageIcon { Information, Warning, Error };

struct FileFailure {
    QString fileName;
    QString reason;
    // The file was written, but not as asked (a character its encoding
    // lacks became "?").
    bool written = false;
};

// The pages a find gave up on (a pattern too complex for them): neither
// found nor not found. why: a reason other than the pattern's complexity.
struct NotSearched {
    int count = 0;
    QString why;
};

namespace messages {
QString processingErrorTitle();  // the text check
QString noTextText();
QString noSelectionTitle();
QString noSelectionText();
QString summaryTitle();
QString titleErrorTitle();
QString titleErrorText(const QString& fileName);
// The summary of a run in mode, with N entries in File1, S selected and
// C counted; outputPath names the site map. reportHint: a summary of files
// left alone ends with the pointer to the result list. A find names the
// pages it gave up on apart.
QString summaryText(Mode mode, int n, int s, int c, int siteMapFormat, const QString& outputPath,
                    MessageIcon* icon, bool reportHint = true, const NotSearched& notSearched = {});
// The files a run could not do; find: a find's, which changes nothing.
QString failuresText(const QList<FileFailure>& failures, bool find = false);
// What a summary gets at its end when the user stopped the run.
QString stoppedText(int notLookedAt);
QString mapStoppedText();
// A recorder that could not begin (the undo journal cannot be written).
QString notStartedText(const QString& reason);
// File1 no longer shows what it showed at the press.
QString listOutOfDateText();
// The site map at path could not be written.
QString mapNotWrittenText(const QString& path, const QString& reason);
// A page written with "?" for the characters its encoding lacks.
QString lossText(const QByteArray& encodingName);
}  // namespace messages

}  // namespace verdaks
