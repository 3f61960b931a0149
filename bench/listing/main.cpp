// verdaks-bench-listing DIR [ROUNDS]: lists DIR's whole tree through the
// engine, as File1 does with the tick "С подпапками" and the page mask,
// ROUNDS times (1 by default), and prints the entries and the median time
// of one listing within the process (the process's own start left out).

#include "engine/files/filelist.h"
#include "engine/files/filename.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: verdaks-bench-listing DIR [ROUNDS]\n");
        return 2;
    }
    const QString folder = verdaks::filename::pathFromDisk(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::vector<double> times;
    int count = 0;
    for (int i = 0; i < rounds; ++i) {
        static verdaks::FileList* list = nullptr;
        delete list;  // the one before: a process of one round frees nothing
        list = new verdaks::FileList;
        QElapsedTimer clock;
        clock.start();
        list->setFolder(folder, {true, {}});
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (list->error() != verdaks::ListError::None) {
            std::fprintf(stderr, "verdaks-bench-listing: %s cannot be listed\n", argv[1]);
            return 1;
        }
        count = list->count();
    }
    std::sort(times.begin(), times.end());
    std::printf("%d entries, %.1f ms a listing (median of %d)\n", count, times[times.size() / 2], rounds);
    std::fflush(stdout);
    // The system takes the memory back at once, as it does for find: freeing
    // the strings one by one is no part of a listing.
    std::_Exit(0);
}
