// Fuzzes the DER reader and the Authenticode check with arbitrary
// certificate tables: the input is the DER of a signature, framed as the
// certificate table of a small fixed PE file. Oracles: never crashes or
// reads out of bounds (ASan); every element the reader gives lies inside
// the bytes of its parent, walked to any depth; and no input is taken for
// a signature that covers the file (that would take a signature made with
// a key over this very image).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "tools/signature/authenticode.h"
#include "tools/signature/der_reader.h"

using namespace packboot::signature;

namespace {

constexpr size_t kHeaders = 0x200;  // the file's headers; the table follows them

void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// MZ, PE32 headers with 16 directories, no sections, then the table.
std::vector<uint8_t> FramedFile(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(kHeaders, 0);
    Put(file, 0, 0x5A4D, 2);
    Put(file, 0x3C, 0x40, 4);
    Put(file, 0x40, 0x00004550, 4);
    Put(file, 0x44, 0x014C, 2);
    Put(file, 0x44 + 16, 224, 2);
    const size_t optional = 0x44 + 20;
    Put(file, optional, 0x10B, 2);
    Put(file, optional + 92, 16, 4);
    Put(file, optional + 96 + 8 * 4, uint32_t(kHeaders), 4);
    Put(file, optional + 96 + 8 * 4 + 4, uint32_t(size + 8), 4);
    file.resize(kHeaders + 8);
    Put(file, kHeaders, uint32_t(size + 8), 4);
    Put(file, kHeaders + 4, 0x0200, 2);
    Put(file, kHeaders + 6, 0x0002, 2);
    file.insert(file.end(), data, data + size);
    return file;
}

void Walk(std::span<const uint8_t> bytes, int depth)
{
    DerReader reader(bytes);
    DerElement element;
    while (!reader.AtEnd() && reader.Next(element)) {
        if (element.contents.data() < bytes.data() ||
            element.contents.data() + element.contents.size() > bytes.data() + bytes.size())
            std::abort();
        if (depth < 64 && (element.tag & 0x20) != 0)  // constructed
            Walk(element.contents, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Walk(std::span<const uint8_t>(data, size), 0);
    const std::vector<uint8_t> file = FramedFile(data, size);
    if (CheckAuthenticode(file).state == SignatureState::Covers)
        std::abort();
    return 0;
}
