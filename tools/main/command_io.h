// What every packboot command is handed and hands back: its output streams
// and quietness (CommandIo), the exit statuses, and the one shape of each
// message it prints ("packboot: <what failed> <path>: <reason>" for an
// error, "packboot: warning: <message>" for a warning). Nothing here calls
// exit(): every command returns its status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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
    // Where a command's report (listings, results, JSON) goes: out, or
    // nowhere under -q. The bytes of an output named "-" still go to out.
    std::FILE* Report() const { return quiet ? nullptr : out; }
    // Progress lines are shown: forced, or on a terminal; never when quiet.
    bool ShowProgress() const { return !quiet && (forceProgress || ErrIsTerminal()); }
};

// Prints "packboot: <message>", then the running command's usage line;
// returns ExitUsage. For checks a command makes after parsing.
int UsageError(CommandIo& io, std::string_view message);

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
