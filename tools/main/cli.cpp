/*
 * Parses numbers, compares files and writes the error and warning lines that commands share.
 * Messages pass through Printable with the utf8Text setting of the CommandIo and go to its err
 * stream. Errors appear even when quiet is set, while warnings do not. The functions report
 * failure through their return values, leaving the caller to stop.
 */
#include "tools/main/cli.h"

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
    // An output that does not exist yet, beside an existing input, counts as a different file;
    // errors land in ec instead of being thrown.
    return std::filesystem::equivalent(PathFromUtf8(a), PathFromUtf8(b), ec) && !ec;
}

}  // namespace

bool CommandIo::ErrIsTerminal() const
{
    return !quiet && err != nullptr && isatty(fileno(err));
}

bool ParseU32(std::string_view text, uint32_t& value)
{
    unsigned base = 10;
    // A bare "0x" is too short for this branch, stays decimal and fails at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        if (digit >= base)
            return false;
        v = v * base + digit;
        // Checked after each digit, so v never exceeds 32 bits before the next multiplication and
        // cannot wrap in 64. "4294967295" passes, "4294967296" is refused; value is written only
        // on success.
        if (v > UINT32_MAX)
            return false;
    }
    value = uint32_t(v);
    return true;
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
    // The assembled line is an argument, not the format, so a '%' in a path prints as itself.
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
