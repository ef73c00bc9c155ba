// The set-up the tool's row tables share: a test folder holding the built
// stub and an installer, and the way of running packboot that the test's
// parameter names (tooltest::Runners: in-process, or a tool program).
// Test code only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/pe_test_support.h"
#include "tests/support/test_folder.h"
#include "tests/support/tool_runner.h"

namespace packboot::test {

class ToolFolder : public TestFolder, public ::testing::WithParamInterface<const char*> {
protected:
    // The folder, the runner (the test is skipped when the parameter names
    // no tool program), stub.exe (the built stub) and Install.exe
    // (Installer(), kept in installer_), then what WriteInputs adds.
    void SetUp() override
    {
        TestFolder::SetUp();
        run_ = tooltest::RunnerNamed(GetParam());
        if (!run_)
            GTEST_SKIP() << "PACKBOOT_TOOL_COMMAND names no tool program";
        WriteBytes(folder_ / "stub.exe", petest::BuiltStub());
        installer_ = Installer();
        WriteBytes(folder_ / "Install.exe", installer_);
        WriteInputs();
    }

    // The bytes of Install.exe: the demo installer as built.
    virtual std::vector<uint8_t> Installer() const { return petest::BuiltProgram("demo-installer.exe"); }
    // The fixture's other files, written after Install.exe.
    virtual void WriteInputs() {}

    // build with the stub and the installer, then more.
    std::vector<std::string> Build(std::vector<std::string> more) const
    {
        std::vector<std::string> args = {"build", "--stub", Path("stub.exe"), "--install", Path("Install.exe")};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // The arguments on one line, each followed by a blank: the trace of a run.
    static std::string Joined(const std::vector<std::string>& args)
    {
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        return line;
    }

    tooltest::ToolRunner run_;        // the way this test runs packboot
    std::vector<uint8_t> installer_;  // the bytes written as Install.exe
};

}  // namespace packboot::test
