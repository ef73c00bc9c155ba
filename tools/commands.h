// The packboot commands; each lives in its own file. A command's setup
// declares its options on the app and returns the function that runs it
// (see Command in tools/cli.h).
#pragma once

#include "tools/cli.h"

namespace packboot {

CommandRunner SetUpDecodeCommand(CLI::App& app);    // cmd_decode.cpp
CommandRunner SetUpCompressCommand(CLI::App& app);  // cmd_pack.cpp
CommandRunner SetUpPackCommand(CLI::App& app);      // cmd_pack.cpp
CommandRunner SetUpUnpackCommand(CLI::App& app);    // cmd_pack.cpp
CommandRunner SetUpBuildCommand(CLI::App& app);     // cmd_bootstrap.cpp
CommandRunner SetUpListCommand(CLI::App& app);      // cmd_bootstrap.cpp
CommandRunner SetUpVerifyCommand(CLI::App& app);    // cmd_bootstrap.cpp
CommandRunner SetUpExtractCommand(CLI::App& app);   // cmd_bootstrap.cpp

}  // namespace packboot
