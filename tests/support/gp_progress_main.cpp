// Writes a GP progress file of a player who has won everything: gold and the best grade in every
// cup of both catalogs and every engine class, and every extra cup earned, so that the menus
// offer all five GP and all five Extra cups (a fresh record offers GP cups 1 to 4 only). Tests
// that race every course through the menus point TOVA_GP_PROGRESS at it.
// usage: gp_progress PATH
#include <cstdio>

#include "frontend/gp_progress.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: %s PATH\n", argc > 0 ? argv[0] : "gp_progress");
        return 2;
    }
    orvane_gp_progress progress;
    orvane_gp_progress_init(&progress);
    for (auto& catalog : progress.trophies)
        for (auto& cup : catalog)
            for (uint8_t& trophy : cup) trophy = 0;
    for (auto& catalog : progress.ranks)
        for (auto& cup : catalog)
            for (uint8_t& rank : cup) rank = 0;
    progress.extra_bits = 0x7FFF;  // every cup's extra cup in every class
    if (orvane_gp_progress_save(argv[1], &progress) != ORVANE_GP_PROGRESS_OK) {
        std::fprintf(stderr, "gp_progress: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
