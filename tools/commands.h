// The packboot commands; each lives in its own file.
#pragma once

#include "tools/cli.h"

namespace packboot {

int RunDecodeCommand(const std::vector<std::string>& args, CommandIo& io);    // cmd_decode.cpp
int RunCompressCommand(const std::vector<std::string>& args, CommandIo& io);  // cmd_pack.cpp
int RunPackCommand(const std::vector<std::string>& args, CommandIo& io);      // cmd_pack.cpp
int RunUnpackCommand(const std::vector<std::string>& args, CommandIo& io);    // cmd_pack.cpp
int RunBuildCommand(const std::vector<std::string>& args, CommandIo& io);     // cmd_bootstrap.cpp
int RunListCommand(const std::vector<std::string>& args, CommandIo& io);      // cmd_bootstrap.cpp
int RunVerifyCommand(const std::vector<std::string>& args, CommandIo& io);    // cmd_bootstrap.cpp
int RunExtractCommand(const std::vector<std::string>& args, CommandIo& io);   // cmd_bootstrap.cpp

}  // namespace packboot
