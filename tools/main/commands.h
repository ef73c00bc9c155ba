// The packboot commands: how a command is declared, the command table and
// its dispatcher, and each command's setup function (each command lives in
// a file of its own under tools/commands/).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/main/command_io.h"

namespace CLI {
class App;
}

namespace packboot {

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
// Never calls exit() and lets no exception out: a command that throws
// ends with one error line and ExitUsage.
int RunPackboot(const std::vector<std::string>& args, CommandIo& io);
// The same over another command table (a test's).
int RunPackboot(const std::vector<std::string>& args, CommandIo& io, const std::vector<Command>& commands);

CommandRunner SetUpDecodeCommand(CLI::App& app);    // tools/commands/decode.cpp
CommandRunner SetUpCompressCommand(CLI::App& app);  // tools/commands/pack.cpp
CommandRunner SetUpPackCommand(CLI::App& app);      // tools/commands/pack.cpp
CommandRunner SetUpUnpackCommand(CLI::App& app);    // tools/commands/pack.cpp
CommandRunner SetUpBuildCommand(CLI::App& app);     // tools/commands/build.cpp
CommandRunner SetUpListCommand(CLI::App& app);      // tools/commands/list.cpp
CommandRunner SetUpVerifyCommand(CLI::App& app);    // tools/commands/verify.cpp
CommandRunner SetUpExtractCommand(CLI::App& app);   // tools/commands/extract.cpp

}  // namespace packboot
