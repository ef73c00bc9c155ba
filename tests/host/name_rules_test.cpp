// Two rules about names, as tables: which paths Windows opens as a device
// (ReservedDeviceName) and which resource names are one byte of a resource
// directory away from the digest record's (NearDigestRecordName).
#include <gtest/gtest.h>

#include <string>

#include "tools/digest/payload_digests.h"
#include "tools/text/device_names.h"

namespace packboot {
namespace {

// Hunts: a device name missed in another case, with an extension, after a
// folder or a drive, or with spaces before its dot; a file that merely
// begins like a device (CONFIG, COM10, LPT0, AUXILIARY) refused.
TEST(ReservedDeviceName, DevicesInEveryFormAndNothingElse)
{
    struct Case {
        const char* path;
        const char* device;  // "" for none
    };
    const Case cases[] = {
        {"CON", "CON"},
        {"con.exe", "CON"},
        {"aux.txt", "AUX"},
        {"Prn", "PRN"},
        {"NUL", "NUL"},
        {"nul .txt", "NUL"},
        {"COM1", "COM1"},
        {"com9.tar.gz", "COM9"},
        {"LPT1.exe", "LPT1"},
        {"lpt5", "LPT5"},
        {"C:\\out\\aux.txt", "AUX"},
        {"sub/COM3.bin", "COM3"},
        {"C:con", "CON"},
        {"CONFIG", ""},
        {"COM10", ""},
        {"COM0", ""},
        {"LPT0.txt", ""},
        {"AUXILIARY", ""},
        {"con\\file.txt", ""},
        {"setup.exe", ""},
        {"", ""},
        {"-", ""},
        {"a.con", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReservedDeviceName(c.path), c.device) << c.path;
}

// Hunts: a record whose name lost, gained or changed one character (or its
// case) taken for no record at all, so the file passes as "built by an
// older packboot"; the record itself, or a name that differs by more, taken
// for a damaged record.
TEST(NearDigestRecordName, OneByteAwayAndNoFurther)
{
    struct Case {
        const char16_t* name;
        bool near;
    };
    const Case cases[] = {
        {u"PACKBOOTDIGESTS", false},
        {u"PACKBOOTDIGESTR", true},
        {u"QACKBOOTDIGESTS", true},
        {u"PACKBOOT\u0144IGESTS", true},
        {u"packbootdigests", true},
        {u"PACKBOOTDIGEST", true},
        {u"ACKBOOTDIGESTS", true},
        {u"PACKBOOTDIGESTSX", true},
        {u"PACKBOOTXDIGESTS", true},
        {u"PACKBOOTDIGESTSXY", false},
        {u"PACKBOOTDIGES", false},
        {u"PACKBOOTDIGXXTS", false},
        {u"PACKBOOTMODE", false},
        {u"SETTINGS", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        std::u16string name = c.name;
        EXPECT_EQ(NearDigestRecordName(name), c.near) << std::string(name.begin(), name.end());
    }
}

}  // namespace
}  // namespace packboot
