// Writes the crafted bootstraps of tests/host/staged_copies.h, each with
// the change in the copy the loader stages, for the run under Wine that
// compares what the bootstrap stages with what extract writes:
//   make_staged_copies BUILT DIR
//   DIR/row-1.exe, DIR/row-2.exe, ...   one per row, in the table's order
//   DIR/rows.txt                        "row-N.exe <label>", one per line
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/host/staged_copies.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_staged_copies BUILT DIR\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> built{std::istreambuf_iterator<char>(in), {}};
    const std::string dir = argv[2];
    std::ofstream labels(dir + "/rows.txt");
    int n = 0;
    for (const staged::Row& row : staged::CraftedRows(built, true)) {
        if (row.bytes.empty()) {
            std::fprintf(stderr, "make_staged_copies: cannot craft \"%s\" from %s\n", row.label.c_str(), argv[1]);
            return 1;
        }
        const std::string name = "row-" + std::to_string(++n) + ".exe";
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(row.bytes.data()), std::streamsize(row.bytes.size()));
        labels << name << " " << row.label << "\n";
    }
    return labels ? 0 : 1;
}
