// Placeholder commands until they land.
#include "tools/commands.h"

namespace packboot {

int RunDecodeCommand(const std::vector<std::string>&, CommandIo& io)
{
    PrintError(io, "command not available yet");
    return ExitUsage;
}

}  // namespace packboot
