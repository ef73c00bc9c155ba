// Writes the hostile bootstraps of make bench into a folder:
//   make_hostile_bootstraps STUB DIR
//   DIR/packs-65535.exe   65,535 numbered packs of 16 bytes each
//   DIR/shared-65534.exe  INSTALL and 65,534 packs sharing one 1 MiB data entry
//   DIR/bomb.exe          four payloads each claiming 0x7FFFFFFF unpacked bytes
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/host/hostile_files.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_hostile_bootstraps STUB DIR\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> stub{std::istreambuf_iterator<char>(in), {}};
    const std::string dir = argv[2];
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"packs-65535.exe", hostile::ManyPacks(stub, 65535, 16)},
        {"shared-65534.exe", hostile::SharedDataPacks(stub, 65534, 1 << 20)},
        {"bomb.exe", hostile::ClaimingPayloads(stub, 0x7FFFFFFF)},
    };
    for (const auto& [name, bytes] : files) {
        if (bytes.empty()) {
            std::fprintf(stderr, "make_hostile_bootstraps: cannot use the stub %s\n", argv[1]);
            return 1;
        }
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    return 0;
}
