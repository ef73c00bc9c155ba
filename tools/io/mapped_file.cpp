// What MappedFile does the same way on every system; see mapped_file.h.
#include "tools/io/mapped_file.h"

#include "tools/io/input_file.h"
#include "tools/io/whole_file.h"

namespace packboot {

std::shared_ptr<const MappedFile> MappedFile::Open(const std::string& path, uint64_t maxBytes, std::string& reason)
{
    InputFile file;
    if (!file.Open(path, reason))
        return nullptr;
    if (file.Size() > maxBytes) {
        reason = InputTooLargeReason(maxBytes);
        return nullptr;
    }
    std::shared_ptr<MappedFile> mapped(new MappedFile());
    if (file.Size() != 0 && !mapped->Map(file, reason))
        return nullptr;
    return mapped;
}

}  // namespace packboot
