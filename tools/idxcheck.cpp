// idxcheck: checks that a kalend.idx is sound: its bit map against the blocks its entries use, no
// block serving two dates, counts, block positions, released entries and entry positions; and the
// same of every year file beside it (kalend-YYYY.idx), each holding dates of its own year only, no
// date in two files.
//
//   idxcheck KALEND.IDX      exit status 0 when sound, 1 with the problems listed
#include <cstdio>

#include "store/database.h"
#include "store/year_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: idxcheck KALEND.IDX\n", stderr);
        return 2;
    }
    std::vector<std::string> problems = store::check_database(argv[1]);
    for (const std::string& p : problems) std::printf("%s: %s\n", argv[1], p.c_str());
    std::vector<std::string> years = store::check_year_files(argv[1]);  // each named with its file
    for (const std::string& p : years) std::printf("%s\n", p.c_str());
    if (problems.empty() && years.empty()) {
        std::printf("%s: sound\n", argv[1]);
        for (int year : store::years_beside(argv[1]))
            std::printf("%s: sound\n", store::year_file_path(argv[1], year).c_str());
    }
    return problems.empty() && years.empty() ? 0 : 1;
}
