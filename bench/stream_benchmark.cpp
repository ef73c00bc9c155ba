// Google Benchmark timings of the encoder at each level and of
// DecodeStream, on a Wine executable when the package is installed and on
// generated text otherwise. Speeds only; the sizes and the comparison with
// zlib and xz are in the corpus table (bench/bench.sh).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "payload/stream_decoder.h"
#include "tools/encoder/encoder.h"

namespace {

const std::vector<uint8_t>& Input()
{
    static const std::vector<uint8_t> input = [] {
        std::vector<uint8_t> v;
        if (std::FILE* f = std::fopen("/usr/lib/i386-linux-gnu/wine/i386-windows/notepad.exe", "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF)
                v.push_back(uint8_t(c));
            std::fclose(f);
            return v;
        }
        std::mt19937 rng(1);
        static const char* words[] = {"stage ", "payload ", "folder ", "installer ", "wait\n"};
        std::string s;
        while (s.size() < (1u << 18))
            s += words[rng() % 5];
        return std::vector<uint8_t>(s.begin(), s.end());
    }();
    return input;
}

void BM_Encode(benchmark::State& state)
{
    packboot::EncoderOptions options;
    options.level = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(packboot::CompressStream(Input(), options));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Input().size()));
}
BENCHMARK(BM_Encode)->DenseRange(packboot::kMinLevel, packboot::kBestLevel)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state)
{
    packboot::EncoderOptions options;
    options.level = int(state.range(0));
    std::vector<uint8_t> stream = packboot::CompressStream(Input(), options);
    std::vector<uint8_t> out(Input().size());
    for (auto _ : state) {
        uint32_t n = DecodeStream(stream.data(), uint32_t(stream.size()), out.data(), uint32_t(out.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Input().size()));
}
BENCHMARK(BM_Decode)->Arg(packboot::kDefaultLevel)->Arg(packboot::kBestLevel);

}  // namespace

BENCHMARK_MAIN();
