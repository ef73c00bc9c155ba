// The running program's own file: where an installed packboot looks for
// its stub.
#include <filesystem>
#include <string>

#include "tools/build_inputs.h"
#include "tools/native_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace packboot {

std::string OwnExecutablePath()
{
#ifdef _WIN32
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        // A full buffer means the path was cut, since the call then returns the buffer size; a
        // shorter count proves that the whole path fitted.
        DWORD n = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (n == 0)
            return "";
        if (n < name.size()) {
            name.resize(n);
            return Utf8FromPath(std::filesystem::path(name));
        }
        // Doubling from 260 reaches 33280 on the eighth call; if that overflows too, the caller
        // gets an empty string.
        if (name.size() >= 32768)
            return "";
        name.resize(name.size() * 2);
    }
#else
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : Utf8FromPath(self);
#endif
}

}  // namespace packboot
