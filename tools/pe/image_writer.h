// Writing a rebuilt PE file piece by piece, so that its largest parts (the
// data packs) are copied from where they lie in bounded chunks, never held
// whole and never twice.
//
// The caller plans the file (PlanRebuild) and the resource section
// (LayOutSection), then hands each part of the section as a piece: bytes in
// memory, a reader that yields exactly the piece's size, or a piece made
// only when it is reached from the digests of the pieces before it (the
// record of the payloads' digests, which follows them). While the bytes go
// out, the PE checksum of the whole file and a SHA-256 of every piece that
// asks for one are computed; the checksum is patched into the headers at
// the end. Platform-free: where the bytes come from and go to is the
// caller's (BlockReader, ImageSink).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/digest/sha256.h"
#include "tools/pe/pe_file.h"

namespace packboot::pe {

// Bytes of a copy in one go: the writer's only buffer.
inline constexpr size_t kCopyChunkSize = size_t(1) << 20;

// Where the rebuilt file goes: its bytes in order, and at the end one
// overwrite of bytes already appended (the checksum field).
// A sink that cannot go back (standard output, a pipe, a device) says so;
// the file is then made twice, the first time only to learn its checksum.
class ImageSink {
public:
    virtual ~ImageSink() = default;
    virtual bool Append(std::span<const uint8_t> bytes, std::string& error) = 0;
    virtual bool Overwrite(uint64_t offset, std::span<const uint8_t> bytes, std::string& error) = 0;
    virtual bool CanOverwrite() const { return true; }
};

// Where a piece's bytes come from: up to into.size() bytes at a time,
// got = 0 at the end.
class BlockReader {
public:
    virtual ~BlockReader() = default;
    virtual bool Read(std::span<uint8_t> into, size_t& got, std::string& error) = 0;
    // Back to the first byte, for a second pass.
    virtual bool Rewind(std::string& error) = 0;
};

// The digests of the pieces written so far, by piece index (none for a
// piece that asked for none, or that is not written yet).
using PieceDigests = std::vector<std::optional<Sha256Digest>>;

// One part of the resource section image. Exactly one of bytes, reader
// and late gives its contents, which must be exactly size bytes.
struct SectionPiece {
    uint32_t offset = 0;                     // from the start of the section image
    uint32_t size = 0;                       // bytes
    std::span<const uint8_t> bytes;          // the contents, in memory
    BlockReader* reader = nullptr;           // or read in chunks when reached
    std::function<std::vector<uint8_t>(const PieceDigests&)> late;  // or made when reached
    bool digest = false;                     // a SHA-256 of the contents is wanted
    std::string label;                       // names the piece in a message ("PACK2")
};

struct WrittenImage {
    uint64_t size = 0;       // bytes written
    uint32_t checksum = 0;   // the PE checksum now in the headers
    PieceDigests digests;    // by piece index
};

// Writes plan's headers, the section (pieces in ascending offset, zeros
// between and after them up to the raw size) and the overlay into sink.
// Fails with one line in error: a piece that overlaps another or leaves
// the section, a reader that fails or gives more or fewer bytes than its
// size, a late piece of the wrong size, or the sink's own failure. Into a
// sink that cannot overwrite, every piece is read twice (the first pass
// writes nothing), and one that reads otherwise the second time fails.
std::optional<WrittenImage> WriteRebuiltFile(const RebuildPlan& plan, const std::vector<SectionPiece>& pieces,
                                             ImageSink& sink, std::string& error);

}  // namespace packboot::pe
