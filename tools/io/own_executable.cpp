// The running program's own file, and the stub an installed packboot finds
// beside it.
#include <filesystem>
#include <string>

#include "tools/io/own_executable.h"
#include "tools/io/native_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace packboot {

std::string OwnExecutablePath()
{
#ifdef _WIN32
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (n == 0)
            return "";
        // A name that does not fit is cut and fills the buffer, giving n == size; only a smaller n
        // proves it whole. The buffer doubles from 260 up to 33280, past the longest Windows path,
        // before giving up.
        if (n < name.size()) {
            name.resize(n);
            return Utf8FromPath(std::filesystem::path(name));
        }
        if (name.size() >= 32768)
            return "";
        name.resize(name.size() * 2);
    }
#else
    std::error_code ec;
    // On Linux this link points to the running program's file, however it was started.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : Utf8FromPath(self);
#endif
}

namespace fs = std::filesystem;

std::string FindInstalledStub(const std::string& executable)
{
    const fs::path folder = PathFromUtf8(executable).parent_path();
    // The first match wins, so a stub beside the executable is preferred. From /opt/p/bin the
    // second candidate is returned as /opt/p/share/packboot/bootstrap-stub.exe, its ".." removed
    // as text.
    for (const fs::path& candidate :
         {folder / kStubName, folder / ".." / "share" / "packboot" / kStubName}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return Utf8FromPath(candidate.lexically_normal());
    }
    return "";
}

}  // namespace packboot
