// The corpus table of `make bench`: for each file and in total, the bytes
// in, Packboot's stream bytes at the default level and at --best, zlib
// level 9 and xz -9e bytes (xz measured by bench/bench.sh and passed in),
// encode speed, and decode speed of DecodeStream beside zlib's inflate and
// memcpy, all on this machine in this run. It checks every stream it times
// (decoded bytes equal to the input) and exits 1 if one is wrong. It does
// not build the corpus (bench/bench.sh does).
//
//   corpus_bench NAME=PATH:XZBYTES...
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/read_file.h"
#include "payload/stream_decoder.h"
#include "tools/encoder/encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds spent in one call of fn, best of enough repeats to fill minSeconds.
template <typename Fn>
double TimeBest(Fn fn, double minSeconds)
{
    double best = 1e30, total = 0;
    int runs = 0;
    while (total < minSeconds || runs < 3) {
        auto start = Clock::now();
        fn();
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::min(best, s);
        total += s;
        runs++;
    }
    return best;
}

// Best seconds of each of three calls, run in turn until minSeconds have
// passed, so that a change in the machine's load hits all three alike.
template <typename A, typename B, typename C>
void TimeInTurn(A a, B b, C c, double minSeconds, double& ta, double& tb, double& tc)
{
    ta = tb = tc = 1e30;
    double total = 0;
    for (int runs = 0; total < minSeconds || runs < 5; runs++) {
        auto t0 = Clock::now();
        a();
        auto t1 = Clock::now();
        b();
        auto t2 = Clock::now();
        c();
        auto t3 = Clock::now();
        ta = std::min(ta, std::chrono::duration<double>(t1 - t0).count());
        tb = std::min(tb, std::chrono::duration<double>(t2 - t1).count());
        tc = std::min(tc, std::chrono::duration<double>(t3 - t2).count());
        total += std::chrono::duration<double>(t3 - t0).count();
    }
}

double Mbps(size_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

struct Row {
    std::string name;       // corpus file
    size_t in = 0;          // bytes in
    size_t fast = 0;        // default-level stream bytes
    size_t best = 0;        // --best stream bytes
    size_t zlib = 0;        // zlib level 9 bytes
    size_t xz = 0;          // xz -9e bytes
    double encFast = 0;     // seconds to encode at the default level
    double encBest = 0;     // seconds to encode at --best
    double decode = 0;      // seconds for DecodeStream of the --best stream
    double inflate = 0;     // seconds for zlib inflate of the level 9 stream
    double copy = 0;        // seconds for memcpy of the input
};

void PrintRow(const Row& r)
{
    auto ratio = [](size_t a, size_t b) { return b ? double(a) / double(b) : 0.0; };
    std::printf("%-20s %10zu %10zu %10zu %10zu %10zu %6.3f %6.3f %6.3f %7.2f %7.2f %8.1f %8.1f %8.1f %5.2f\n",
                r.name.c_str(), r.in, r.fast, r.best, r.zlib, r.xz, ratio(r.fast, r.zlib),
                ratio(r.best, r.zlib), ratio(r.xz, r.zlib), Mbps(r.in, r.encFast),
                Mbps(r.in, r.encBest), Mbps(r.in, r.decode), Mbps(r.in, r.inflate),
                Mbps(r.in, r.copy), r.inflate > 0 ? r.inflate / r.decode : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: corpus_bench NAME=PATH:XZBYTES...\n");
        return 2;
    }
    std::vector<Row> rows;
    Row total;
    total.name = "TOTAL";
    for (int a = 1; a < argc; a++) {
        std::string arg = argv[a];
        size_t eq = arg.find('='), colon = arg.rfind(':');
        if (eq == std::string::npos || colon == std::string::npos || colon < eq) {
            std::fprintf(stderr, "corpus_bench: bad argument %s\n", arg.c_str());
            return 2;
        }
        Row r;
        r.name = arg.substr(0, eq);
        std::string path = arg.substr(eq + 1, colon - eq - 1);
        r.xz = std::strtoull(arg.c_str() + colon + 1, nullptr, 10);
        std::vector<uint8_t> input;
        if (!ReadFile(path, input)) {
            std::fprintf(stderr, "corpus_bench: cannot read %s\n", path.c_str());
            return 2;
        }
        r.in = input.size();

        packboot::EncoderOptions fast, best;
        best.level = packboot::kBestLevel;
        std::vector<uint8_t> fastStream, bestStream;
        r.encFast = TimeBest([&] { fastStream = packboot::CompressStream(input, fast); }, 0.0);
        r.encBest = TimeBest([&] { bestStream = packboot::CompressStream(input, best); }, 0.0);
        r.fast = fastStream.size();
        r.best = bestStream.size();

        std::vector<uint8_t> out(input.size());
        for (const auto* s : {&fastStream, &bestStream}) {
            std::fill(out.begin(), out.end(), 0);
            uint32_t n = DecodeStream(s->data(), uint32_t(s->size()), out.data(), uint32_t(out.size()));
            if (n != input.size() || out != input) {
                std::fprintf(stderr, "corpus_bench: %s does not round-trip\n", r.name.c_str());
                return 1;
            }
        }
        uLongf zlibLength = compressBound(uLong(input.size()));
        std::vector<uint8_t> zlibStream(zlibLength);
        if (compress2(zlibStream.data(), &zlibLength, input.data(), uLong(input.size()), 9) != Z_OK)
            return 1;
        r.zlib = zlibLength;
        std::vector<uint8_t> inflated(input.size());
        uLongf inflatedLength = uLongf(inflated.size());
        if (uncompress(inflated.data(), &inflatedLength, zlibStream.data(), zlibLength) != Z_OK ||
            inflated != input)
            return 1;
        std::vector<uint8_t> copied(input.size());
        TimeInTurn(
            [&] {
                DecodeStream(bestStream.data(), uint32_t(bestStream.size()), out.data(),
                             uint32_t(out.size()));
            },
            [&] {
                uLongf outLength = uLongf(inflated.size());
                uncompress(inflated.data(), &outLength, zlibStream.data(), zlibLength);
            },
            [&] {
                std::memcpy(copied.data(), input.data(), input.size());
                asm volatile("" : : "r"(copied.data()) : "memory");
            },
            0.5, r.decode, r.inflate, r.copy);

        total.in += r.in;
        total.fast += r.fast;
        total.best += r.best;
        total.zlib += r.zlib;
        total.xz += r.xz;
        total.encFast += r.encFast;
        total.encBest += r.encBest;
        total.decode += r.decode;
        total.inflate += r.inflate;
        total.copy += r.copy;
        rows.push_back(r);
    }
    std::printf("%-20s %10s %10s %10s %10s %10s %6s %6s %6s %7s %7s %8s %8s %8s %5s\n", "file",
                "bytes in", "default", "best", "zlib -9", "xz -9e", "def/z", "best/z", "xz/z",
                "enc def", "enc best", "decode", "inflate", "memcpy", "dec/z");
    std::printf("%-20s %10s %10s %10s %10s %10s %6s %6s %6s %7s %7s %8s %8s %8s %5s\n", "", "", "",
                "", "", "", "", "", "", "MB/s", "MB/s", "MB/s", "MB/s", "MB/s", "speed");
    for (const Row& r : rows)
        PrintRow(r);
    PrintRow(total);
    return 0;
}
