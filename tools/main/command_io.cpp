#include "tools/main/command_io.h"

#include "tools/io/native_path.h"
#include "tools/text/printable.h"
#include "tools/text/text_out.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace packboot {

namespace {

// True when both paths name one existing file, whatever the spelling
// ("./a", a symbolic or a hard link).
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return std::filesystem::equivalent(PathFromUtf8(a), PathFromUtf8(b), ec) && !ec;
}

}  // namespace

bool CommandIo::ErrIsTerminal() const
{
    return !quiet && err != nullptr && isatty(fileno(err));
}

void PrintError(CommandIo& io, std::string_view what, std::string_view path,
                std::string_view reason)
{
    std::string line = "packboot: ";
    line += what;
    if (!path.empty()) {
        line += ' ';
        line += path;
    }
    if (!reason.empty()) {
        line += ": ";
        line += reason;
    }
    PrintText(io.err, "%s\n", Printable(line, io.utf8Text).c_str());
}

void PrintWarning(CommandIo& io, std::string_view message)
{
    if (!io.quiet)
        PrintText(io.err, "packboot: warning: %s\n", Printable(message, io.utf8Text).c_str());
}

bool CheckOutputIsNoInput(CommandIo& io, const std::string& output,
                          const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs) {
        if (input.empty() || !SameFile(output, input))
            continue;
        PrintError(io, "will not write", output,
                   "it is the input " + input + " (choose another output file)");
        return false;
    }
    return true;
}

int UsageError(CommandIo& io, std::string_view message)
{
    PrintText(io.err, "packboot: %s\n", Printable(message, io.utf8Text).c_str());
    if (!io.usage.empty())
        PrintText(io.err, "usage: %s\n", io.usage.c_str());
    return ExitUsage;
}

}  // namespace packboot
