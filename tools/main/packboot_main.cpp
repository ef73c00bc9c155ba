// packboot: the publisher's tool. Arguments reach the commands as UTF-8
// text: on Windows they are taken as the wide-character command line and
// converted, so that any file name can be given.
#include "tools/main/commands.h"
#include "tools/text/printable.h"

#ifdef _WIN32
#include <windows.h>

#include "tools/io/native_path.h"

int wmain(int argc, wchar_t** argv)
{
    // Messages are UTF-8, as the names they carry; a console shows them so.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++)
        args.push_back(packboot::Utf8FromPath(std::filesystem::path(argv[i])));
    packboot::CommandIo io;
    // Names as they are where the output shows UTF-8: a console (set to
    // UTF-8 above), the UTF-8 code page, or a terminal whose locale says
    // UTF-8 (as MSYS2 and Cygwin terminals, which are pipes, set it).
    DWORD mode = 0;
    io.utf8Text = packboot::EnvironmentLocaleIsUtf8() || GetACP() == CP_UTF8 ||
                  GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                  GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
    return packboot::RunPackboot(args, io);
}
#else
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    packboot::CommandIo io;
    // Names as they are where the locale reads UTF-8.
    io.utf8Text = packboot::EnvironmentLocaleIsUtf8();
    return packboot::RunPackboot(args, io);
}
#endif
