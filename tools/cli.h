// Shared pieces of the packboot command line: the command signature, the
// option parser, number parsing, and the one shape of error line ("packboot: <what failed> <path>: <reason>").
// Nothing here calls exit(): every command returns its status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/file_io.h"  // ReadWholeFile, WriteWholeFile

namespace packboot {

// Exit statuses shared by all commands.
enum ExitStatus : int {
    ExitOk = 0,
    ExitFailed = 1,  // the input was read but is bad (corrupt block, ...)
    ExitUsage = 2,   // bad usage, or a file that cannot be read or written
};

struct CommandIo {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool quiet = false;  // -q: no progress
    bool ErrIsTerminal() const;
};

// A command gets its arguments without the program and command names.
using CommandFn = int (*)(const std::vector<std::string>& args, CommandIo& io);

struct Command {
    const char* name;
    CommandFn run;
    const char* usage;    // one line: "decode STREAM OUT [--capacity N]"
    const char* summary;  // one line for the help text
};

// The command table, defined in packboot_main.cpp.
const std::vector<Command>& Commands();

// Runs packboot as main() would, writing to io; returns the exit status.
int RunPackboot(const std::vector<std::string>& args, CommandIo& io);

// ---- options ----------------------------------------------------------

struct OptionSpec {
    std::string name;        // "--capacity"; a short alias may follow as "-o"
    bool takesValue = false;
    bool repeatable = false;
    std::string alias = {};  // "-o"
};

struct ParsedArgs {
    std::vector<std::string> positional;
    std::multimap<std::string, std::string> options;  // by long name
    bool Has(const std::string& name) const { return options.count(name) != 0; }
    std::optional<std::string> Get(const std::string& name) const;
    std::vector<std::string> GetAll(const std::string& name) const;
};

// Parses "--opt v", "--opt=v", flags and positionals ("--" ends options).
// On failure returns false and sets error to a one-line reason.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs& parsed, std::string& error);

// Parses a command's arguments against specs and checks that exactly
// positionals positional arguments remain ("expected " + wanted otherwise).
// On bad usage prints the reason and the command's usage line and returns
// false: the command then returns ExitUsage.
bool ParseCommandArgs(std::string_view commandName, const std::vector<std::string>& args,
                      const std::vector<OptionSpec>& specs, size_t positionals,
                      std::string_view wanted, ParsedArgs& parsed, CommandIo& io);

// Decimal (or 0x hexadecimal) unsigned 32-bit number, overflow-checked.
bool ParseU32(std::string_view text, uint32_t& value);

// ---- messages -----------------------------------------------------

// "packboot: <what> <path>: <reason>" (path and reason may be empty).
void PrintError(CommandIo& io, std::string_view what, std::string_view path = {},
                std::string_view reason = {});
// Prints "packboot: <message>", then the command's usage line; returns ExitUsage.
int UsageError(CommandIo& io, const Command& command, std::string_view message);
const Command& FindCommand(std::string_view name);

}  // namespace packboot
