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

struct TailCase {
    const char* label;
    std::u16string line;
    std::u16string tail;  // the end of line that must be returned
};

// Hunts a tail that keeps part of the program name or the blanks after it,
// loses the first argument, unquotes or unescapes anything (the installer
// must get the text as typed), reads past the end of a line whose quote is
// never closed, or stops a bare name at a character above the blank (a
// surrogate half, an ideograph). Each line is a heap copy of exactly its
// length, so a read past its zero trips ASan; the tail must point into it.
TEST(CommandLineTail, IsWhatFollowsTheProgramNameAndItsBlanks)
{
    const TailCase cases[] = {
        {"quoted name alone", u"\"C:\\a b\\setup.exe\"", u""},
        {"quoted name and a switch", u"\"C:\\a b\\setup.exe\" /S", u"/S"},
        {"blanks and tabs after the name", u"\"x.exe\" \t  /S  /D=C:\\a b", u"/S  /D=C:\\a b"},
        {"bare name and a switch", u"C:\\setup.exe /S", u"/S"},
        {"bare name alone", u"setup.exe", u""},
        {"bare name with trailing blanks", u"setup.exe   ", u""},
        {"quotes inside the arguments are kept", u"x.exe \"a b\" \\\"c\\\\\"",
         u"\"a b\" \\\"c\\\\\""},
        {"quoted name glued to an argument", u"\"x.exe\"/S", u"/S"},
        {"a quote inside a bare name opens nothing", u"x\"y z\" /S", u"z\" /S"},
        {"quote never closed", u"\"C:\\a b\\setup.exe /S", u""},
        {"empty quoted name", u"\"\" /S", u"/S"},
        {"empty line", u"", u""},
        {"control characters count as blanks", u"x.exe\x01\x1f/S", u"/S"},
        {"bare name of CJK and a surrogate pair", u"\u65e5\U0001F600.exe /S", u"/S"},
        {"Cyrillic argument", u"x.exe /DIR=\u041f\u0440\u0438", u"/DIR=\u041f\u0440\u0438"},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<char16_t> line(c.line.begin(), c.line.end());
        line.push_back(0);
        const char16_t* tail = CommandLineTail(line.data());
        ASSERT_EQ(size_t(tail - line.data()), c.line.size() - c.tail.size());
        EXPECT_TRUE(std::u16string(tail) == c.tail);
    }
}

struct ExitCase {
    const char* label;
    PassThroughOutcome outcome;
    unsigned code;
};

// Hunts a pass-through run that reports success (0) for an installer it
// could not run, names the wrong cause, or changes the installer's own
// status (cut to 16 bits, sign-extended, 259 taken for "still running").
TEST(PassThroughExitCode, IsTheInstallersStatusOrTheFirstCauseThatStoppedIt)
{
    const ExitCase cases[] = {
        {"no workspace", {0, 0, 0, 0}, 1632},
        {"no workspace outranks everything", {0, 1, 1, 0}, 1632},
        {"installer not staged", {1, 0, 0, 0}, 1620},
        {"not staged outranks a status", {1, 0, 1, 0}, 1620},
        {"launch failed or no status read", {1, 1, 0, 0}, 1603},
        {"status 0", {1, 1, 1, 0}, 0},
        {"status 3010", {1, 1, 1, 3010}, 3010},
        {"status 259", {1, 1, 1, 259}, 259},
        {"status 0x7FFFFFFF", {1, 1, 1, 0x7FFFFFFFu}, 0x7FFFFFFFu},
        {"status of a crash", {1, 1, 1, 0xC0000005u}, 0xC0000005u},
        {"status 0xFFFFFFFF", {1, 1, 1, 0xFFFFFFFFu}, 0xFFFFFFFFu},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PassThroughExitCode(&c.outcome), c.code);
    }
}

}  // namespace
