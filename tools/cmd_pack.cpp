// Placeholder commands until they land.
#include "tools/commands.h"

namespace packboot {

int RunCompressCommand(const std::vector<std::string>&, CommandIo& io)
{
    PrintError(io, "command not available yet");
    return ExitUsage;
}

int RunPackCommand(const std::vector<std::string>&, CommandIo& io)
{
    PrintError(io, "command not available yet");
    return ExitUsage;
}

int RunUnpackCommand(const std::vector<std::string>&, CommandIo& io)
{
    PrintError(io, "command not available yet");
    return ExitUsage;
}

}  // namespace packboot
