// The bootstrap's table of `make bench`, run under Wine: DecodeStream and
// Crc32 as the bootstrap is built (i686, the bootstrap's size flags with
// the decoder's own, link-time optimisation) against zlib's inflate and crc32 from Debian's
// i686 zlib, and against the baseline commit's own DecodeStream and Crc32
// (bench/win/baseline_formats.cpp, the same flags), on the same files in
// the same run. For each file:
//
//   decode   DecodeStream of the file's --best "JC" stream, MB of output/s
//   before   the baseline's DecodeStream on the same stream
//   inflate  zlib uncompress of its level 9 stream, MB of output/s
//   dec/inf  decode divided by inflate: 1 or more is at least as fast
//   bef/inf  the baseline's decode divided by inflate
//   crc32    Crc32 over the JC stream (what the bootstrap checks before it
//            decodes), MB of input/s; the baseline's Crc32 and zlib crc32
//            beside it
//   crc/bef  crc32 divided by the baseline's
//   crc%     the share of Crc32 in check + decode of this file
//
// Every figure is the median of ROUNDS rounds; in each round the six
// calls are timed in turn on every file, so that a change in the machine's
// load hits them alike. A speed is the median time's; a ratio (dec/inf,
// bef/inf, crc/bef) the median of its value in each round, whose two
// times were taken moments apart. TOTAL adds bytes, and the times of each
// round. Every stream is
// checked once before timing (decoded bytes equal to the file, both CRCs
// equal); a mismatch ends the program with exit status 1. It builds no
// stream itself but the zlib one (bench/bench.sh writes the JC files).
//
//   bootstrap_decoder_bench ROUNDS NAME RAW JC [NAME RAW JC...]
#include <windows.h>
#include <zlib.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "payload/crc32.h"
#include "payload/stream_decoder.h"

// The baseline commit's (bench/win/baseline_formats.cpp).
uint32_t BaselineDecodeStream(const uint8_t* source, uint32_t sourceLength,
                              uint8_t* destination, uint32_t capacity);
void BaselineBuildCrc32Table(void);
uint32_t BaselineCrc32(const uint8_t* data, uint32_t length);

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadWhole(const std::string& path, Bytes& bytes)
{
    FILE* in = fopen(path.c_str(), "rb");
    if (in == NULL)
        return false;
    bytes.clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(in);
    return true;
}

double Seconds()
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

// Seconds per call of fn, over calls calls, after one untimed call: the
// measure before it worked on other bytes, and what it left in the caches
// must not count against this one.
template <typename Fn>
double TimeCalls(Fn fn, int calls)
{
    fn();
    double start = Seconds();
    for (int i = 0; i < calls; i++)
        fn();
    return (Seconds() - start) / calls;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Mbps(double bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

enum { Decode, BaselineDecode, Inflate, OurCrc, BaselineCrc, ZlibCrc, Measures };

struct File {
    std::string name;
    Bytes raw;                    // the file
    Bytes stream;                 // its --best JC stream
    Bytes deflated;               // its zlib level 9 stream
    Bytes output;                 // decode and inflate write here
    int calls = 1;                // per timing, so that one takes ~25 ms
    std::vector<double> seconds[Measures];  // per call, one per round
};

uint32_t RunDecode(File& f)
{
    return DecodeStream(f.stream.data(), (uint32_t)f.stream.size(), f.output.data(),
                        (uint32_t)f.output.size());
}

uLongf RunInflate(File& f)
{
    uLongf length = (uLongf)f.output.size();
    uncompress(f.output.data(), &length, f.deflated.data(), (uLong)f.deflated.size());
    return length;
}

uint32_t RunBaselineDecode(File& f)
{
    return BaselineDecodeStream(f.stream.data(), (uint32_t)f.stream.size(), f.output.data(),
                                (uint32_t)f.output.size());
}

uint32_t RunOurCrc(File& f) { return Crc32(f.stream.data(), (uint32_t)f.stream.size()); }

uint32_t RunBaselineCrc(File& f)
{
    return BaselineCrc32(f.stream.data(), (uint32_t)f.stream.size());
}

uLong RunZlibCrc(File& f)
{
    return crc32(crc32(0, Z_NULL, 0), f.stream.data(), (uInt)f.stream.size());
}

// One timing of measure m on f: seconds per call.
double TimeOne(File& f, int m)
{
    volatile uint32_t sink = 0;
    switch (m) {
    case Decode:
        return TimeCalls([&] { sink = RunDecode(f); }, f.calls);
    case BaselineDecode:
        return TimeCalls([&] { sink = RunBaselineDecode(f); }, f.calls);
    case Inflate:
        return TimeCalls([&] { sink = (uint32_t)RunInflate(f); }, f.calls);
    case OurCrc:
        return TimeCalls([&] { sink = RunOurCrc(f); }, f.calls * 4);
    case BaselineCrc:
        return TimeCalls([&] { sink = RunBaselineCrc(f); }, f.calls * 4);
    default:
        return TimeCalls([&] { sink = (uint32_t)RunZlibCrc(f); }, f.calls * 4);
    }
}

bool Prepare(File& f, const std::string& rawPath, const std::string& streamPath)
{
    if (!ReadWhole(rawPath, f.raw) || !ReadWhole(streamPath, f.stream)) {
        fprintf(stderr, "bootstrap_decoder_bench: %s: cannot read %s or %s\n", f.name.c_str(),
                rawPath.c_str(), streamPath.c_str());
        return false;
    }
    uLongf bound = compressBound((uLong)f.raw.size());
    f.deflated.resize(bound);
    if (compress2(f.deflated.data(), &bound, f.raw.data(), (uLong)f.raw.size(), 9) != Z_OK) {
        fprintf(stderr, "bootstrap_decoder_bench: %s: zlib compress2 failed\n", f.name.c_str());
        return false;
    }
    f.deflated.resize(bound);
    f.output.assign(f.raw.size(), 0);
    bool decoded = RunDecode(f) == f.raw.size() && f.output == f.raw;
    f.output.assign(f.raw.size(), 0);
    bool baseline = RunBaselineDecode(f) == f.raw.size() && f.output == f.raw;
    f.output.assign(f.raw.size(), 0);
    bool inflated = RunInflate(f) == f.raw.size() && f.output == f.raw;
    bool crcs = RunOurCrc(f) == RunZlibCrc(f) && RunBaselineCrc(f) == RunZlibCrc(f);
    if (!decoded || !baseline || !inflated || !crcs) {
        fprintf(stderr, "bootstrap_decoder_bench: %s: %s\n", f.name.c_str(),
                !decoded    ? "DecodeStream does not give the file back"
                : !baseline ? "the baseline's DecodeStream does not give the file back"
                : !inflated ? "inflate does not give the file back"
                            : "Crc32 differs from zlib's crc32");
        return false;
    }
    // About 25 ms per decode timing, from one timed call.
    double once = TimeOne(f, Decode);
    f.calls = std::max(1, std::min(1000, (int)(0.025 / std::max(once, 1e-7))));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 0;
    if (rounds < 1 || argc < 3) {
        fprintf(stderr, "usage: bootstrap_decoder_bench ROUNDS NAME RAW JC [NAME RAW JC...]\n");
        return 2;
    }
    BuildCrc32Table();
    BaselineBuildCrc32Table();
    if ((argc - 2) % 3 != 0) {
        fprintf(stderr, "bootstrap_decoder_bench: files come as NAME RAW JC\n");
        return 2;
    }
    std::vector<File> files((size_t)(argc - 2) / 3);
    for (size_t i = 0; i < files.size(); i++) {
        files[i].name = argv[2 + 3 * i];
        if (!Prepare(files[i], argv[3 + 3 * i], argv[4 + 3 * i]))
            return 1;
    }
    for (int round = 0; round < rounds; round++)
        for (File& f : files)
            for (int m = 0; m < Measures; m++)
                f.seconds[m].push_back(TimeOne(f, m));

    printf("%-18s %9s %9s %7s %7s %7s %7s %7s %7s %7s %7s %7s %5s\n", "file", "bytes",
           "JC bytes", "decode", "before", "inflate", "dec/inf", "bef/inf", "crc32", "before",
           "zlib", "crc/bef", "crc%");
    // MB/s from the median times; each ratio is the median of that ratio's
    // value in every round, whose two measures were taken moments apart,
    // so that a change in the machine's speed between rounds does not move
    // the ratio (TOTAL: of the round's summed times).
    auto ratio = [rounds](const std::vector<double>& num, const std::vector<double>& den) {
        std::vector<double> values;
        for (int r = 0; r < rounds; r++)
            values.push_back(num[r] / den[r]);
        return Median(values);
    };
    auto row = [&](const char* name, double raw, double stream, const std::vector<double>* s) {
        double m[Measures];
        for (int i = 0; i < Measures; i++)
            m[i] = Median(s[i]);
        printf("%-18s %9.0f %9.0f %7.1f %7.1f %7.1f %7.2f %7.2f %7.1f %7.1f %7.1f %7.2f %4.1f%%\n",
               name, raw, stream, Mbps(raw, m[Decode]), Mbps(raw, m[BaselineDecode]),
               Mbps(raw, m[Inflate]), ratio(s[Inflate], s[Decode]),
               ratio(s[Inflate], s[BaselineDecode]), Mbps(stream, m[OurCrc]),
               Mbps(stream, m[BaselineCrc]), Mbps(stream, m[ZlibCrc]),
               ratio(s[BaselineCrc], s[OurCrc]), 100 * m[OurCrc] / (m[OurCrc] + m[Decode]));
    };
    double totalRaw = 0, totalStream = 0;
    std::vector<double> total[Measures];
    for (int m = 0; m < Measures; m++)
        total[m].assign((size_t)rounds, 0.0);
    for (File& f : files) {
        for (int m = 0; m < Measures; m++)
            for (int r = 0; r < rounds; r++)
                total[m][(size_t)r] += f.seconds[m][(size_t)r];
        totalRaw += (double)f.raw.size();
        totalStream += (double)f.stream.size();
        row(f.name.c_str(), (double)f.raw.size(), (double)f.stream.size(), f.seconds);
    }
    row("TOTAL", totalRaw, totalStream, total);
    printf("MB/s of output (decode, before, inflate) and of the JC stream (crc32, before, zlib);"
           " median of %d rounds, each ratio the median of the rounds' own\n",
           rounds);
    return 0;
}
