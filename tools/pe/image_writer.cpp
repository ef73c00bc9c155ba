// Writing a rebuilt PE file piece by piece; see image_writer.h.
#include "tools/pe/image_writer.h"

#include <algorithm>
#include <memory>

namespace packboot::pe {

namespace {

// Everything that goes out passes here: the sink, the checksum, and the
// digest of the piece being written.
struct Output {
    // Borrowed: the sink must outlive this object, which lasts for one pass.
    ImageSink& sink;
    PeChecksum checksum;
    uint64_t written = 0;
    Sha256* digest = nullptr;  // the current piece's, when it asked for one

    // The sink comes first, so bytes it refused are in neither the sums nor the count. An empty
    // span returns before the sink is called.
    bool Put(std::span<const uint8_t> bytes, std::string& error)
    {
        if (bytes.empty())
            return true;
        if (!sink.Append(bytes, error))
            return false;
        checksum.Add(bytes);
        if (digest != nullptr)
            digest->Add(bytes);
        written += bytes.size();
        return true;
    }

    // Overwrites the whole scratch buffer, so nothing read earlier may still be needed in it. The
    // buffer must not be empty, or count would never fall. With a 1 MiB buffer, 2.5 MiB of zeros
    // go out as 1, 1 and 0.5 MiB.
    bool PutZeros(uint64_t count, std::vector<uint8_t>& buffer, std::string& error)
    {
        std::fill(buffer.begin(), buffer.end(), 0);
        while (count > 0) {
            size_t n = size_t(std::min<uint64_t>(count, buffer.size()));
            if (!Put(std::span<const uint8_t>(buffer.data(), n), error))
                return false;
            count -= n;
        }
        return true;
    }
};

// Short reads are fine: left falls by what was got, not by what was asked for. Asking for no more
// than left keeps a reader with too much data from spilling into the next piece.
bool CopyFromReader(const SectionPiece& piece, Output& out, std::vector<uint8_t>& buffer, std::string& error)
{
    uint64_t left = piece.size;
    while (left > 0) {
        size_t want = size_t(std::min<uint64_t>(left, buffer.size()));
        size_t got = 0;
        if (!piece.reader->Read(std::span<uint8_t>(buffer.data(), want), got, error))
            return false;
        // The end came too early. The bytes so far are already in the sink, so the whole write has
        // to fail.
        if (got == 0) {
            error = piece.label + ": " + std::to_string(piece.size - left) + " of " + std::to_string(piece.size) +
                    " bytes could be read; the file changed while it was read";
            return false;
        }
        if (!out.Put(std::span<const uint8_t>(buffer.data(), got), error))
            return false;
        left -= got;
    }
    // Nothing may follow: a file that grew since its size was taken would
    // otherwise be cut without a word.
    size_t more = 0;
    // One byte is enough to tell whether the reader is at its end. A piece of size 0 skips the
    // loop above but is still probed here.
    if (!piece.reader->Read(std::span<uint8_t>(buffer.data(), 1), more, error))
        return false;
    if (more != 0) {
        error = piece.label + ": more than the " + std::to_string(piece.size) +
                " bytes planned; the file changed while it was read";
        return false;
    }
    return true;
}

// The source is chosen in the order reader, late, bytes, and each is held to piece.size, because
// the offsets of the pieces after it are already fixed. A piece with no source at all passes only
// if its size is 0.
bool WritePiece(const SectionPiece& piece, const PieceDigests& digests, Output& out, std::vector<uint8_t>& buffer,
                std::string& error)
{
    if (piece.reader != nullptr)
        return CopyFromReader(piece, out, buffer, error);
    if (piece.late) {
        // Called when the piece's turn comes, so digests holds results for earlier pieces only; a
        // late piece must stand after those whose digests it records. With two passes it is called
        // twice and must give the same bytes both times.
        std::vector<uint8_t> made = piece.late(digests);
        if (made.size() != piece.size) {
            error = piece.label + ": made " + std::to_string(made.size()) + " bytes where " +
                    std::to_string(piece.size) + " were planned";
            return false;
        }
        return out.Put(made, error);
    }
    if (piece.bytes.size() != piece.size) {
        error = piece.label + ": holds " + std::to_string(piece.bytes.size()) + " bytes where " +
                std::to_string(piece.size) + " were planned";
        return false;
    }
    return out.Put(piece.bytes, error);
}


// A sink that keeps nothing: the first of two passes.
class DiscardingSink : public ImageSink {
public:
    // Reports success and drops the bytes, so a pass into it still runs the readers, the digests
    // and the checksum.
    bool Append(std::span<const uint8_t>, std::string&) override { return true; }
    bool Overwrite(uint64_t, std::span<const uint8_t>, std::string&) override { return true; }
};

// One pass over the whole file; headers are written as given.
// The checksum is always summed over plan.headers (the field as zero);
// headers is what is written.
std::optional<WrittenImage> WritePass(const RebuildPlan& plan, std::span<const uint8_t> headers,
                                      const std::vector<SectionPiece>& pieces, ImageSink& sink,
                                      std::vector<uint8_t>& buffer, std::string& error)
{
    Output out{sink};
    WrittenImage result;
    result.digests.resize(pieces.size());
    // The headers go round Output::Put because the bytes written and the bytes summed may differ:
    // in a second pass the written ones already carry the checksum. The sum and the count are
    // therefore brought up to date by hand below.
    if (!sink.Append(headers, error))
        return std::nullopt;
    out.checksum.Add(plan.headers);
    out.written = headers.size();
    uint64_t at = 0;  // bytes of the section written
    for (size_t i = 0; i < pieces.size(); i++) {
        const SectionPiece& piece = pieces[i];
        // Cannot go below zero, as WriteRebuiltFile has checked that the pieces ascend without
        // overlap. If one piece ends at 10 and the next starts at 16, six zeros go out; they count
        // in the checksum but in no digest.
        if (!out.PutZeros(piece.offset - at, buffer, error))
            return std::nullopt;
        std::optional<Sha256> digest;
        if (piece.digest)
            digest.emplace();
        out.digest = digest ? &*digest : nullptr;
        bool written = WritePiece(piece, result.digests, out, buffer, error);
        // Cleared before the local digest goes out of scope and before the next gap is filled.
        out.digest = nullptr;
        if (!written)
            return std::nullopt;
        if (digest)
            result.digests[i] = digest->Finish();
        at = uint64_t(piece.offset) + piece.size;
    }
    // After the last piece, the zeros cover both the rest of the section and its padding up to the
    // file alignment.
    if (!out.PutZeros(plan.sectionRawSize - at, buffer, error) || !out.Put(plan.overlay, error))
        return std::nullopt;
    // The headers reach up to the section's file offset, so headers, raw size and overlay must add
    // up to the planned size.
    if (out.written != plan.fileSize) {
        error = "wrote " + std::to_string(out.written) + " bytes where " + std::to_string(plan.fileSize) +
                " were planned";
        return std::nullopt;
    }
    result.size = out.written;
    result.checksum = out.checksum.Finish();
    return result;
}

}  // namespace

std::optional<WrittenImage> WriteRebuiltFile(const RebuildPlan& plan, const std::vector<SectionPiece>& pieces,
                                             ImageSink& sink, std::string& error)
{
    // End of the pieces checked so far. Comparing each offset with it demands ascending order as
    // well as no overlap; a piece of size 0 may share its offset with the next.
    uint64_t end = 0;
    for (const SectionPiece& piece : pieces) {
        if (piece.offset < end || uint64_t(piece.offset) + piece.size > plan.sectionSize) {
            error = piece.label + ": its bytes overlap another part or leave the resource section";
            return std::nullopt;
        }
        end = uint64_t(piece.offset) + piece.size;
    }
    std::vector<uint8_t> buffer(kCopyChunkSize);
    std::vector<uint8_t> field(4, 0);
    // One pass is enough here: the headers go out with a zero checksum field, which is how the
    // field is summed, and the value is put in afterwards.
    if (sink.CanOverwrite()) {
        auto result = WritePass(plan, plan.headers, pieces, sink, buffer, error);
        if (!result)
            return std::nullopt;
        Put32(field, 0, result->checksum);
        if (!sink.Overwrite(plan.checksumOffset, field, error))
            return std::nullopt;
        return result;
    }
    DiscardingSink nowhere;
    auto first = WritePass(plan, plan.headers, pieces, nowhere, buffer, error);
    if (!first)
        return std::nullopt;
    // Only readers hold a position. Pieces in memory can be read again, and late ones are made
    // anew.
    for (const SectionPiece& piece : pieces)
        if (piece.reader != nullptr && !piece.reader->Rewind(error))
            return std::nullopt;
    std::vector<uint8_t> headers = plan.headers;
    Put32(headers, plan.checksumOffset, first->checksum);
    auto second = WritePass(plan, headers, pieces, sink, buffer, error);
    if (!second)
        return std::nullopt;
    // Both passes summed the same headers (the field as zero), so another
    // sum means some piece read otherwise the second time.
    bool same = second->checksum == first->checksum;
    // Digests are compared before the sum is reported, so the message can name the piece. A piece
    // without a digest compares equal here and is covered by the checksum alone. The sink has
    // taken the whole output by now, so the caller must discard it on failure.
    for (size_t i = 0; i < pieces.size(); i++)
        if (first->digests[i] != second->digests[i]) {
            error = pieces[i].label + ": read otherwise the second time; the file changed while it was read";
            return std::nullopt;
        }
    if (!same) {
        error = "the inputs read otherwise the second time; a file changed while it was read";
        return std::nullopt;
    }
    return second;
}

}  // namespace packboot::pe
