// The payload contract as the tool uses it: the resource and file names of
// the numbered packs and the way back from a stored name to a pack number,
// and the rows of the named payloads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "payload/payload_names.h"
#include "tools/inspect/stored_names.h"

namespace packboot {
namespace {

// Pack n is the resource PACK + n in upper-case hexadecimal and the file n
// in decimal, and the stored name leads back to n. Hunts: hexadecimal and
// decimal swapped (the tenth pack staged as "A", or asked for as PACK10),
// lower-case digits the loader's capital-only table would miss, a number
// lost on the way back.
TEST(PackNames, ResourceAndFileNamesOfEachNumber)
{
    struct Case {
        uint32_t number;
        const char* resource;  // as stored
        const char* file;      // as staged
    };
    const Case cases[] = {
        {1, "PACK1", "1"},          {9, "PACK9", "9"},           {10, "PACKA", "10"},
        {15, "PACKF", "15"},        {16, "PACK10", "16"},        {26, "PACK1A", "26"},
        {255, "PACKFF", "255"},     {4096, "PACK1000", "4096"},  {0x7FFFFFFF, "PACK7FFFFFFF", "2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(PackResourceName(c.number), c.resource);
        EXPECT_EQ(PackFileName(c.number), c.file);
        EXPECT_EQ(PackNumber(c.resource), c.number);
    }
}

// Names the bootstrap never asks for give no pack number. Hunts: a leading
// zero or an empty number taken for a pack (the bootstrap asks for PACK1,
// never PACK01), a name longer than eight digits wrapped into range, a
// named payload or a digit that is no hexadecimal one read as a pack.
TEST(PackNames, NamesThatAreNoPack)
{
    for (const char* name : {"PACK", "PACK0", "PACK01", "PACK0A", "PACKG", "PACK1G", "PACK123456789",
                             "PACK-1", "PACK 1", "LOGO", "INSTALL", "XPACK1", "PAC1"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PackNumber(name), 0u);
    }
}

// Each named payload: its stored name is its resource name in capitals,
// and its build option is its project-file key after "--". Hunts: a row
// whose option and project key name different payloads, a stored name
// that the loader's capital-only table would not match.
TEST(NamedPayloadNames, StoredNamesAndOptionsFollowTheRow)
{
    const char* const stored[NamedPayloadCount] = {"LOGO", "INSTALL", "SETTINGS", "UNINSTALL"};
    for (size_t row = 0; row < NamedPayloadCount; row++) {
        SCOPED_TRACE(PayloadNames[row].resourceName);
        EXPECT_EQ(StoredPayloadName(row), stored[row]);
        EXPECT_EQ(std::string(PayloadNames[row].option), std::string("--") + PayloadNames[row].projectKey);
    }
    EXPECT_EQ(StoredPayloadType(), "MYRES");
    EXPECT_STREQ(PayloadNames[InstallPayloadRow].fileName, "Install.exe");
}

}  // namespace
}  // namespace packboot
