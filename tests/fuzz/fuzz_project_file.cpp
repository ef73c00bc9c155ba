// Fuzzes the project-file reader with arbitrary text, as if read from a
// project in the current folder. Oracles: never crashes, reads out of
// bounds or lets an exception out (ASan, and libFuzzer's own abort on an
// uncaught one); every result is either a project with an output and an
// installer, or an error of one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/options/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto inputs = packboot::ParseProjectText(text, "fuzz/project.toml", error);
    if (inputs) {
        if (inputs->output.empty() || inputs->named[InstallPayloadRow].empty())
            std::abort();
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        std::abort();
    }
    return 0;
}
