// A fresh folder of its own for each test, under the temporary folder,
// removed after the test. Test code only.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace packboot::test {

// The fixture: folder_ is "packboot-PID-SUITE.TEST" under the temporary
// folder (a parameterised test's "/" read as "-"), made empty before the
// test and removed after it, so that tests run side by side (ctest -j)
// and a test run twice never sees what an earlier one left.
class TestFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ = std::filesystem::temp_directory_path() /
                  ("packboot-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The path of name inside the folder.
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;  // this test's folder
};

}  // namespace packboot::test
