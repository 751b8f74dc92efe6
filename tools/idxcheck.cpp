// idxcheck: checks that a kalend.idx is sound: its bit map against the blocks its entries use, no
// block serving two dates, counts, block positions, released entries and entry positions.
//
//   idxcheck KALEND.IDX      exit status 0 when sound, 1 with the problems listed
#include <cstdio>

#include "store/database.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: idxcheck KALEND.IDX\n", stderr);
        return 2;
    }
    std::vector<std::string> problems = store::check_database(argv[1]);
    for (const std::string& p : problems) std::printf("%s: %s\n", argv[1], p.c_str());
    if (problems.empty()) std::printf("%s: sound\n", argv[1]);
    return problems.empty() ? 0 : 1;
}
