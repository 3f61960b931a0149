// The settings reader on arbitrary bytes: it never crashes or loops, and
// whatever it accepts as a whole record is written back by the writer into a
// record that reads back as the same values.

#include "engine/state/mainstate.h"
#include "engine/state/settingsfile.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

using namespace verdaks;

namespace {

bool sameRecord(const MainState& a, const MainState& b) {
    return a.sourceFolder == b.sourceFolder && a.outputFolder == b.outputFolder &&
           a.recentFolders == b.recentFolders && a.firstTextByMode[7] == b.firstTextByMode[7] &&
           a.secondTextByMode[7] == b.secondTextByMode[7] && a.siteAddress == b.siteAddress &&
           a.caseMode == b.caseMode && a.siteMapFormat == b.siteMapFormat && a.fileMask == b.fileMask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    MainState state;
    applyDefaults(state, QStringLiteral("/r/"));
    if (parseSettings(bytes, state) != SettingsReadResult::Done)
        return 0;
    const QByteArray written = settingsRecord(state);
    MainState again;
    applyDefaults(again, QStringLiteral("/other/"));
    FUZZ_CHECK(parseSettings(written, again) == SettingsReadResult::Done);
    FUZZ_CHECK(sameRecord(state, again));
    FUZZ_CHECK(settingsRecord(again) == written);
    return 0;
}
