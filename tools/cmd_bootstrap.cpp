// Placeholder commands until they land.
#include "tools/commands.h"

namespace packboot {

int RunBuildCommand(const std::vector<std::string>&, CommandIo& io)
{
    PrintError(io, "command not available yet");
    return ExitUsage;
}

int RunListCommand(const std::vector<std::string>&, CommandIo& io)
{
    PrintError(io, "command not available yet");
    return ExitUsage;
}

int RunVerifyCommand(const std::vector<std::string>&, CommandIo& io)
{
    PrintError(io, "command not available yet");
    return ExitUsage;
}

int RunExtractCommand(const std::vector<std::string>&, CommandIo& io)
{
    PrintError(io, "command not available yet");
    return ExitUsage;
}

}  // namespace packboot
