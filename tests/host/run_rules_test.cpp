// The platform-free decisions of the installer run and the clean-up:
// bounded path joins, the default working directory, and the step chosen
// for each folder entry (links are never entered). Every output buffer is a
// heap block of exactly the announced size, so a write past it trips ASan.
#include "run/run_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct JoinCase {
    const char* label;
    std::string head;
    std::string tail;
    unsigned size;   // bytes of the output buffer
    bool fits;
};

// Hunts off-by-one faults at the terminating zero and any path that is
// silently shortened instead of refused.
TEST(PathTextJoin, FitsExactlyOrIsRefusedWhole)
{
    const std::string long254(254, 'a');
    const JoinCase cases[] = {
        {"both parts", "C:\\W\\", "Install.exe", 17, true},
        {"one byte short of the zero", "C:\\W\\", "Install.exe", 16, false},
        {"empty tail copies the head", "C:\\W", "", 5, true},
        {"empty head copies the tail", "", "*.*", 4, true},
        {"both empty", "", "", 1, true},
        {"head alone too long", "C:\\W\\", "x", 5, false},
        {"254 plus a backslash in 255", long254, "\\", 256, true},
        {"254 plus a backslash too long for 255", long254, "\\", 255, false},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<char> out(c.size, '#');
        int joined = JoinPath(out.data(), c.size, c.head.c_str(), c.tail.c_str());
        EXPECT_EQ(joined, c.fits ? 1 : 0);
        if (c.fits)
            EXPECT_EQ(std::string(out.data()), c.head + c.tail);
        else
            EXPECT_EQ(out[0], '\0') << "a refused join must leave no usable path";
    }
}

// A zero-byte buffer has no room even for the terminating zero: nothing may
// be written to it.
TEST(PathTextJoin, ZeroSizedBufferIsNeverWritten)
{
    char guard = '#';
    EXPECT_EQ(JoinPath(&guard, 0, "", ""), 0);
    EXPECT_EQ(guard, '#');
}

struct DirectoryCase {
    const char* label;
    std::string file;
    const char* expected;  // null: no default working directory
};

// Hunts a search that examines the first character, stops at the first
// backslash instead of the last, or drops the trailing backslash.
TEST(LaunchFileName, DefaultWorkingDirectoryIsTheFolderPart)
{
    const DirectoryCase cases[] = {
        {"folder and name", "C:\\A\\setup.exe", "C:\\A\\"},
        {"last backslash wins", "C:\\A\\B\\setup.exe", "C:\\A\\B\\"},
        {"bare name", "setup.exe", nullptr},
        {"backslash only first", "\\setup.exe", nullptr},
        {"ends in a backslash", "C:\\A\\B\\", "C:\\A\\B\\"},
        {"empty text", "", nullptr},
        {"a lone backslash", "\\", nullptr},
        {"two backslashes", "\\\\", "\\\\"},
        {"network share", "\\\\host\\share\\setup.exe", "\\\\host\\share\\"},
        {"drive and name, no backslash", "C:setup.exe", nullptr},
    };
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<char> out(512, '#');
        const char* directory = DeriveWorkingDirectory(c.file.c_str(), out.data(), 512);
        if (c.expected == nullptr) {
            EXPECT_EQ(directory, nullptr);
        } else {
            ASSERT_EQ(directory, out.data());
            EXPECT_STREQ(directory, c.expected);
        }
    }
}

// The folder part may take 511 characters of the 512-byte buffer; one more
// and there is no default at all, never a shortened folder.
TEST(LaunchFileName, FolderPartLongerThan511IsNotShortened)
{
    for (unsigned kept : {510u, 511u, 512u, 600u}) {
        SCOPED_TRACE(kept);
        std::string file = "C:" + std::string(kept - 3, 'd') + "\\setup.exe";
        ASSERT_EQ(file.find('\\'), kept - 1);
        std::vector<char> out(512, '#');
        const char* directory = DeriveWorkingDirectory(file.c_str(), out.data(), 512);
        if (kept <= 511) {
            ASSERT_NE(directory, nullptr);
            EXPECT_EQ(std::string(directory), file.substr(0, kept));
        } else {
            EXPECT_EQ(directory, nullptr);
        }
    }
}

struct EntryCase {
    const char* label;
    unsigned attributes;  // as the platform's search reports them
    const char* name;
    unsigned flags;       // RemoveFlags
    unsigned steps;       // expected EntrySteps
};

// Hunts a removal that walks through a junction or symbolic link into a
// folder outside the tree (deleting what it points to), resets the
// attributes of a link's target, descends into "." or "..", or touches
// folders without the recursive bit.
TEST(FolderEntry, StepsFollowTheAttributesAndNeverEnterALink)
{
    const unsigned folder = EntryIsFolder, link = EntryIsLink;
    const unsigned readOnly = 0x01, hidden = 0x02, archive = 0x20;
    const unsigned both = RemoveRecursive | RemoveResetAttributes;
    const EntryCase cases[] = {
        {"dot", folder, ".", both, EntryLeaveAlone},
        {"dot dot", folder, "..", both, EntryLeaveAlone},
        {"three dots is a real name", folder, "...", both, EntryDescend},
        {"dot-prefixed folder", folder, ".cache", both, EntryDescend},
        {"folder, recursive", folder, "sub", RemoveRecursive, EntryDescend},
        {"read-only folder, both bits", folder | readOnly, "sub", both, EntryDescend},
        {"folder, no recursion", folder, "sub", RemoveResetAttributes, EntryLeaveAlone},
        {"folder, no flags", folder, "sub", 0, EntryLeaveAlone},
        {"junction, recursive", folder | link, "outside", both, EntryRemoveFolder},
        {"junction, no recursion", folder | link, "outside", RemoveResetAttributes,
         EntryLeaveAlone},
        {"file link, both bits", link | archive, "linked.txt", both, EntryDeleteFile},
        {"read-only file link", link | readOnly, "linked.txt", both, EntryDeleteFile},
        {"file, reset", archive, "a.txt", both, EntryResetAttributes | EntryDeleteFile},
        {"read-only file, reset", readOnly | hidden, "a.txt", RemoveResetAttributes,
         EntryResetAttributes | EntryDeleteFile},
        {"read-only file, no flags", readOnly, "a.txt", 0, EntryDeleteFile},
        {"other flag bits have no effect", folder, "sub", RemoveRecursive | 0xF0, EntryDescend},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ChooseEntrySteps(c.attributes, c.name, c.flags), c.steps);
    }
}

}  // namespace
