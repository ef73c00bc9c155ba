#include "tools/commands/build_output.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>

#include "tools/inspect/stored_names.h"
#include "tools/io/input_file.h"
#include "tools/pe/bootstrap_writer.h"
#include "tools/pe/loader_limit.h"
#include "tools/text/printable.h"

namespace packboot {

namespace {

using pe::Resource;
using pe::ResourceKey;

// A pack read from its file while the output is written: opened when its
// turn comes (a bootstrap may carry thousands) and closed after it, and
// refused when its size is no longer the one measured.
class PackReader : public pe::BlockReader {
public:
    PackReader(std::string path, uint64_t size) : path_(std::move(path)), size_(size) {}
    bool Read(std::span<uint8_t> into, size_t& got, std::string& error) override
    {
        got = 0;
        if (done_)
            return true;
        std::string reason;
        if (file_.NativeHandle() == -1) {
            if (!file_.Open(path_, reason))
                return Fail(reason, error);
            if (file_.Size() != size_)
                return Fail("its size changed since it was measured", error);
        }
        if (!file_.Read(into, got, reason))
            return Fail(reason, error);
        if (got == 0) {
            file_.Close();
            done_ = true;
        }
        return true;
    }
    bool Rewind(std::string&) override
    {
        file_.Close();
        done_ = false;
        return true;
    }

    const std::string& Path() const { return path_; }
    const std::string& Failure() const { return failure_; }

private:
    bool Fail(const std::string& reason, std::string& error)
    {
        failure_ = reason;
        error = "cannot read pack " + Printable(path_, true) + ": " + reason;
        file_.Close();
        return false;
    }
    std::string path_;
    std::string failure_;  // why the last read failed
    uint64_t size_;
    InputFile file_;
    bool done_ = false;
};

// The output file as the PE writer's sink.
class OutputSink : public pe::ImageSink {
public:
    explicit OutputSink(OutputFile& output) : output_(output) {}
    bool Append(std::span<const uint8_t> bytes, std::string& error) override
    {
        failed_ = !output_.Write(bytes.data(), bytes.size(), error);
        return !failed_;
    }
    bool Overwrite(uint64_t offset, std::span<const uint8_t> bytes, std::string& error) override
    {
        failed_ = !output_.WriteAt(offset, bytes.data(), bytes.size(), error);
        return !failed_;
    }
    bool CanOverwrite() const override { return output_.CanWriteAt(); }
    bool Failed() const { return failed_; }

private:
    OutputFile& output_;
    bool failed_ = false;  // the output itself failed
};

}  // namespace

int WriteBootstrap(CommandIo& io, const BuildRequest& request, const Bootstrap& stub,
                   const pe::ResourcePlacement& placement, std::vector<Resource> resources,
                   const InputSizes& sizes, OutputFile& output, uint64_t& size)
{
    pe::BootstrapParts parts;
    parts.resources = std::move(resources);
    parts.payloadType = ResourceKey::Text(StoredPayloadType());
    parts.payloadLanguage = kNeutralLanguage;
    std::vector<std::unique_ptr<PackReader>> readers;
    for (size_t i = 0; i < request.packs.size(); i++) {
        readers.push_back(std::make_unique<PackReader>(request.packs[i], sizes.packs[i]));
        parts.packs.push_back({PackResourceName(uint32_t(i + 1)), uint32_t(sizes.packs[i]), readers.back().get()});
    }
    pe::RebuildOptions options;
    options.stripSignature = request.stripSignature;
    std::string reason;
    auto plan = pe::PlanBootstrap(stub.file, placement, parts, options, reason);
    if (!plan) {
        PrintError(io, "cannot build", request.output, reason);  // a stub or inputs refused
        return ExitFailed;
    }
    const uint64_t largest = *std::max_element(sizes.named.begin(), sizes.named.end());
    if (!pe::FitsLoaderLimit(plan->rebuild.sizeOfImage, largest)) {
        PrintLoaderLimitError(io, request, plan->rebuild.sizeOfImage, largest, false);
        return ExitFailed;
    }
    OutputSink sink(output);
    auto written = pe::WriteBootstrap(*plan, parts, sink, reason);
    if (!written) {
        for (const auto& reader : readers)
            if (!reader->Failure().empty()) {
                PrintError(io, "cannot read pack", reader->Path(), reader->Failure());
                return ExitUsage;
            }
        PrintError(io, sink.Failed() ? "cannot write" : "cannot build", request.output, reason);
        return ExitUsage;
    }
    if (!output.Commit(reason)) {
        PrintError(io, "cannot write", request.output, reason);
        return ExitUsage;
    }
    size = written->size;
    return ExitOk;
}

}  // namespace packboot
