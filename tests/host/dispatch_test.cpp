// The dispatcher's promise that no exception leaves RunPackboot: a command
// that throws, while it declares its options or while it runs, ends with
// exit 2 and one error line, and the process goes on.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/tool_runner.h"
#include "tools/main/commands.h"

namespace {

using packboot::Command;
using packboot::CommandRunner;

CommandRunner ThrowsRuntimeError(CLI::App&)
{
    return [](const std::vector<std::string>&, packboot::CommandIo&) -> int {
        throw std::runtime_error("a fault in the tool");
    };
}

CommandRunner ThrowsBadAlloc(CLI::App&)
{
    return [](const std::vector<std::string>&, packboot::CommandIo&) -> int { throw std::bad_alloc(); };
}

CommandRunner ThrowsNoException(CLI::App&)
{
    return [](const std::vector<std::string>&, packboot::CommandIo&) -> int { throw 7; };
}

CommandRunner ThrowsWhileDeclaring(CLI::App&) { throw std::logic_error("options declared twice"); }

// Hunts: an exception of a command that escapes RunPackboot (std::terminate,
// an abort with no message) or gives several lines or another status.
TEST(DispatchThrowingCommand, EndsWithExitTwoAndOneLine)
{
    const std::vector<Command> commands = {
        {"runtime", "", "nothing", "throws std::runtime_error", ThrowsRuntimeError},
        {"memory", "", "nothing", "throws std::bad_alloc", ThrowsBadAlloc},
        {"other", "", "nothing", "throws an int", ThrowsNoException},
        {"declare", "", "nothing", "throws in its setup", ThrowsWhileDeclaring},
    };
    struct Case {
        const char* command;
        const char* line;  // the whole of standard error
    };
    const Case cases[] = {
        {"runtime", "packboot: stopped: internal error: a fault in the tool\n"},
        {"memory", "packboot: stopped: out of memory\n"},
        {"other", "packboot: stopped: internal error\n"},
        {"declare", "packboot: stopped: internal error: options declared twice\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        packboot::CommandIo io;
        io.out = std::tmpfile();
        io.err = std::tmpfile();
        const int status = packboot::RunPackboot({c.command}, io, commands);
        const std::string out = tooltest::ReadBack(io.out), err = tooltest::ReadBack(io.err);
        EXPECT_EQ(status, packboot::ExitUsage);
        EXPECT_EQ(err, c.line);
        EXPECT_EQ(out, "");
    }
}

}  // namespace
