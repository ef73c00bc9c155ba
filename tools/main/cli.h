// Shared pieces of the packboot command line: the command signature (the
// options themselves are parsed by CLI11), number parsing, and the one
// shape of error line ("packboot: <what failed> <path>: <reason>").
// Nothing here calls exit(): every command returns its status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace packboot {

// The exit statuses of every command, whichever route its inputs take
// (options, a project file, a payload folder):
//
//   0  ExitOk      done as asked
//   1  ExitFailed  an input was read and is damaged or refused: a bad block
//                  or stream, a payload the bootstrap would not stage, a
//                  file that is no PE file, no Packboot stub or no icon, a
//                  signed stub, an installer that is no Windows program, an
//                  output that is one of the inputs, a buffer that cannot
//                  be had
//   2  ExitUsage   bad usage: the options, a project file's contents or a
//                  folder's layout, a required input not given (no
//                  installer, from options, project file or folder alike),
//                  a version text that cannot be set; or a file that cannot
//                  be read or written
enum ExitStatus : int {
    ExitOk = 0,
    ExitFailed = 1,
    ExitUsage = 2,
};

struct CommandIo {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool quiet = false;          // -q: nothing but errors
    bool forceProgress = false;  // --progress: progress also when stderr is no terminal
    bool utf8Text = false;       // text output shows valid UTF-8 as it is (see Printable)
    std::string usage;           // the running command's usage line, for UsageError
    bool ErrIsTerminal() const;
    // Progress lines are shown: forced, or on a terminal; never when quiet.
    bool ShowProgress() const { return !quiet && (forceProgress || ErrIsTerminal()); }
};

// ---- commands ----------------------------------------------------------
//
// Each command declares its options in one place, its setup function: it
// adds them to the command's CLI11 app, bound to a request record it owns,
// and returns the function that runs that request once the command line
// has been parsed. The dispatcher adds -h/--help, -q/--quiet and
// --progress to every command, and collects the operands (the positional
// arguments) itself.

using CommandRunner = std::function<int(const std::vector<std::string>& operands, CommandIo& io)>;
using CommandSetup = CommandRunner (*)(CLI::App& app);

struct Command {
    const char* name;      // "decode"
    const char* operands;  // "STREAM OUT": names of the operands; their count is fixed
    const char* wanted;    // "a stream file and an output file": said when the count is wrong
    const char* summary;   // one line for the help text
    CommandSetup setup;
};

// The command table (tools/main/dispatch.cpp).
const std::vector<Command>& Commands();

// Runs packboot as main() would, writing to io; returns the exit status.
// Never calls exit() and lets no exception out.
int RunPackboot(const std::vector<std::string>& args, CommandIo& io);

// Prints "packboot: <message>", then the running command's usage line;
// returns ExitUsage. For checks a command makes after parsing.
int UsageError(CommandIo& io, std::string_view message);

// Decimal (or 0x hexadecimal) unsigned 32-bit number, overflow-checked.
bool ParseU32(std::string_view text, uint32_t& value);

// ---- messages -----------------------------------------------------

// "packboot: <what> <path>: <reason>" (path and reason may be empty).
void PrintError(CommandIo& io, std::string_view what, std::string_view path = {},
                std::string_view reason = {});
// "packboot: warning: <message>", unless -q.
void PrintWarning(CommandIo& io, std::string_view message);

// Refuses to write output when it names the same file as one of inputs
// (empty inputs are skipped): prints why and returns false.
bool CheckOutputIsNoInput(CommandIo& io, const std::string& output,
                          const std::vector<std::string>& inputs);

}  // namespace packboot
