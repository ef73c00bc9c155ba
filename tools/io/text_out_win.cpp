// Text output on Windows. A console is written with WriteConsoleW: the
// text, UTF-8, converted to UTF-16 as a whole, so that no character is cut
// between two writes and none depends on the console's code page. A file
// or a pipe gets the UTF-8 bytes as they are.
#include "tools/text/text_out.h"

#include <windows.h>

#include <io.h>

#include <string>

namespace packboot {

namespace {

// The console behind stream, or nullptr when it is a file or a pipe.
HANDLE ConsoleOf(std::FILE* stream)
{
    const intptr_t os = _get_osfhandle(_fileno(stream));
    if (os == -1 || os == -2)
        return nullptr;
    HANDLE handle = reinterpret_cast<HANDLE>(os);
    DWORD mode = 0;
    if (GetFileType(handle) != FILE_TYPE_CHAR || !GetConsoleMode(handle, &mode))
        return nullptr;  // NUL and COM ports are character devices too
    return handle;
}

std::wstring Utf16FromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

}  // namespace

void WriteText(std::FILE* stream, std::string_view text)
{
    if (stream == nullptr)
        return;
    HANDLE console = ConsoleOf(stream);
    const std::wstring wide = console != nullptr ? Utf16FromUtf8(text) : std::wstring();
    if (console == nullptr || wide.empty()) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    // Whatever the stream still holds goes first, so that lines keep
    // their order.
    std::fflush(stream);
    size_t done = 0;
    while (done < wide.size()) {
        const DWORD want = wide.size() - done > 16384 ? 16384 : DWORD(wide.size() - done);
        DWORD n = 0;
        if (!WriteConsoleW(console, wide.data() + done, want, &n, nullptr) || n == 0)
            return;  // as fwrite to a closed stream: nothing more can be shown
        done += n;
    }
}

}  // namespace packboot
