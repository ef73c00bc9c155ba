// The packboot commands; each lives in its own file. A command's setup
// declares its options on the app and returns the function that runs it
// (see Command in tools/main/cli.h).
#pragma once

#include "tools/main/cli.h"

namespace packboot {

CommandRunner SetUpDecodeCommand(CLI::App& app);    // tools/commands/decode.cpp
CommandRunner SetUpCompressCommand(CLI::App& app);  // tools/commands/pack.cpp
CommandRunner SetUpPackCommand(CLI::App& app);      // tools/commands/pack.cpp
CommandRunner SetUpUnpackCommand(CLI::App& app);    // tools/commands/pack.cpp
CommandRunner SetUpBuildCommand(CLI::App& app);     // tools/commands/build.cpp
CommandRunner SetUpListCommand(CLI::App& app);      // tools/commands/inspect.cpp
CommandRunner SetUpVerifyCommand(CLI::App& app);    // tools/commands/inspect.cpp
CommandRunner SetUpExtractCommand(CLI::App& app);   // tools/commands/inspect.cpp

}  // namespace packboot
