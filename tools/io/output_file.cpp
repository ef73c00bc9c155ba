// What OutputFile does the same way on every system; see output_file.h.
#include "tools/io/output_file.h"

#include "tools/io/native_path.h"

namespace packboot {

bool OutputFile::Open(const std::string& path, std::string& reason, Existing existing,
                      std::FILE* standardOutput)
{
    Discard();
    path_ = path;
    if (path == "-") {
        stream_ = standardOutput;
        return true;
    }
    reason = DeviceNameProblem(path);
    if (!reason.empty())
        return false;
    return OpenPath(reason, existing);
}

}  // namespace packboot
