// The thread table of `make bench`: each corpus file compressed at --best
// with one thread and with one per core, seconds (best of three runs, the
// two in turn so that a change in the machine's load hits both alike), the
// speed-up, and whether both give the same bytes; then the total. Exits 1
// when the bytes differ or a stream does not decode to its input.
//
//   thread_bench NAME=PATH...
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/read_file.h"
#include "payload/stream_decoder.h"
#include "tools/encoder/encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::vector<uint8_t>& input, unsigned threads, std::vector<uint8_t>& stream)
{
    packboot::EncoderOptions options;
    options.level = packboot::kBestLevel;
    options.threads = threads;
    auto start = Clock::now();
    stream = packboot::CompressStream(input, options);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("--best, 1 thread and %u threads, best of 3 runs in turn\n", cores);
    std::printf("%-20s %10s %10s %8s %8s %8s %8s %6s\n", "file", "bytes in", "best", "1 thr s",
                "all s", "1 MB/s", "all MB/s", "same");
    size_t totalIn = 0, totalOut = 0;
    double total1 = 0, totalAll = 0;
    bool allSame = true;
    for (int a = 1; a < argc; a++) {
        std::string arg = argv[a];
        size_t eq = arg.find('=');
        std::vector<uint8_t> input;
        if (eq == std::string::npos || !ReadFile(arg.substr(eq + 1), input)) {
            std::fprintf(stderr, "thread_bench: cannot read %s\n", arg.c_str());
            return 2;
        }
        double one = 1e30, all = 1e30;
        std::vector<uint8_t> s1, sAll;
        for (int run = 0; run < 3; run++) {
            one = std::min(one, Seconds(input, 1, s1));
            all = std::min(all, Seconds(input, cores, sAll));
        }
        std::vector<uint8_t> out(input.size());
        uint32_t n = DecodeStream(s1.data(), uint32_t(s1.size()), out.data(), uint32_t(out.size()));
        if (n != input.size() || out != input) {
            std::fprintf(stderr, "thread_bench: %s does not round-trip\n", arg.c_str());
            return 1;
        }
        const bool same = s1 == sAll;
        allSame = allSame && same;
        std::printf("%-20s %10zu %10zu %8.3f %8.3f %8.2f %8.2f %6s\n", arg.substr(0, eq).c_str(),
                    input.size(), s1.size(), one, all, input.size() / one / 1e6,
                    input.size() / all / 1e6, same ? "yes" : "NO");
        totalIn += input.size();
        totalOut += s1.size();
        total1 += one;
        totalAll += all;
    }
    std::printf("%-20s %10zu %10zu %8.3f %8.3f %8.2f %8.2f %6s\n", "TOTAL", totalIn, totalOut, total1,
                totalAll, totalIn / total1 / 1e6, totalIn / totalAll / 1e6, allSame ? "yes" : "NO");
    std::printf("all threads / 1 thread speed: %.2f\n", total1 / totalAll);
    return allSame ? 0 : 1;
}
