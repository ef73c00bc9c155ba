// The workspace of phase 2, in-process under Wine: its place and shape, the
// temporary folders that give none, names taken by someone else, and the
// access list the folder is created with.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bootstrap/workspace.h"
#include "tests/win/run_test_hooks.h"
#include "tests/win/win_test_support.h"

namespace {

using wintest::IsFile;
using wintest::IsFolder;
using wintest::ListFolder;
using wintest::MakeTestFolder;

// Points TMP and TEMP of this process at folder (GetTempPathA reads TMP
// first, TEMP next) and restores both afterwards.
class TempFolderOverride {
  public:
    explicit TempFolderOverride(const std::string& folder)
    {
        Save("TMP", &savedTmp_);
        Save("TEMP", &savedTemp_);
        SetEnvironmentVariableA("TMP", folder.c_str());
        SetEnvironmentVariableA("TEMP", folder.c_str());
    }
    ~TempFolderOverride()
    {
        SetEnvironmentVariableA("TMP", savedTmp_.empty() ? NULL : savedTmp_.c_str());
        SetEnvironmentVariableA("TEMP", savedTemp_.empty() ? NULL : savedTemp_.c_str());
    }

  private:
    static void Save(const char* name, std::string* value)
    {
        char buffer[32768];
        DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
        if (length > 0 && length < sizeof buffer)
            value->assign(buffer, length);
    }
    std::string savedTmp_;
    std::string savedTemp_;
};

std::string WithoutBackslash(std::string path)
{
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

class WorkspaceTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ResetWorkspaceState();
        parent_ = MakeTestFolder("ws");
        ASSERT_FALSE(parent_.empty());
    }
    void TearDown() override
    {
        ResetWorkspaceState();
        wintest::RemoveTree(parent_);
    }
    std::string parent_;  // a fresh folder that serves as the temp folder
};

// Hunts: a missing or doubled "\" between the temp folder and the name when
// TMP is given with or without one; a workspace outside the temp folder;
// the placeholder file left beside (or instead of) the folder; a second run
// after a reset reusing the first run's name.
TEST_F(WorkspaceTest, FolderSitsDirectlyInTempFolderWithOneTrailingBackslash)
{
    const std::string tempForms[] = {parent_, WithoutBackslash(parent_)};
    for (const std::string& temp : tempForms) {
        SCOPED_TRACE("TMP=" + temp);
        TempFolderOverride override(temp);
        ResetWorkspaceState();
        EXPECT_EQ(parent_, GetTempFolder());

        std::vector<std::string> before = ListFolder(parent_);
        std::string workspace = CreateWorkspace();
        ASSERT_FALSE(workspace.empty());
        EXPECT_EQ(workspace, std::string(WorkspacePath));
        ASSERT_EQ(parent_, workspace.substr(0, parent_.size()));
        std::string name = workspace.substr(parent_.size());
        EXPECT_EQ("~PB", name.substr(0, 3));
        ASSERT_GE(name.size(), 5u);
        EXPECT_EQ('\\', name.back());
        EXPECT_NE('\\', name[name.size() - 2]);
        name.pop_back();
        EXPECT_EQ(std::string::npos, name.find('\\'));
        EXPECT_TRUE(IsFolder(parent_ + name));
        EXPECT_TRUE(ListFolder(parent_ + name).empty());

        // Exactly one new entry: the folder took the placeholder's place.
        std::vector<std::string> after = ListFolder(parent_);
        ASSERT_EQ(before.size() + 1, after.size());
        EXPECT_NE(after.end(), std::find(after.begin(), after.end(), name));
        for (const std::string& old : before)
            EXPECT_NE(old, name);
    }
}

// Hunts: a workspace made in the current folder or from a stale buffer when
// the temp folder is unusable; a placeholder or folder left behind.
TEST_F(WorkspaceTest, UnusableTempFolderGivesNoWorkspace)
{
    ASSERT_TRUE(wintest::WriteWholeFile(parent_ + "plain-file", "x"));
    struct Case {
        const char* what;
        std::string temp;
    };
    const Case cases[] = {
        {"missing folder", parent_ + "missing\\"},
        {"a file, not a folder", parent_ + "plain-file"},
        {"longer than a path may be", parent_ + std::string(300, 'L') + "\\"},
        {"too long to add a unique name", parent_ + std::string(250 - parent_.size(), 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A previous good run must not shine through a failed one.
        {
            TempFolderOverride good(parent_);
            ResetWorkspaceState();
            std::string first = CreateWorkspace();
            ASSERT_FALSE(first.empty());
            RemoveDirectoryA(WithoutBackslash(first).c_str());
        }
        std::vector<std::string> before = ListFolder(parent_);
        TempFolderOverride override(c.temp);
        ResetWorkspaceState();
        EXPECT_STREQ("", MakeUniqueTempName());
        EXPECT_STREQ("", CreateWorkspace());
        EXPECT_STREQ("", WorkspacePath);
        EXPECT_EQ(before, ListFolder(parent_));
    }
}

// Hunts a workspace whose files the platform could not all name (made, then
// staged in part, its installer unstartable, left behind), one refused that
// still fits, the platform's unique-name call made for a folder past its
// limit (Wine cuts the names short there, or fails inside the call), and a
// placeholder file left behind. The longest workspace path is 246
// characters with its "\", so that "UnInstall.exe" stays within 259; the
// unique-name call takes folders of up to 246 characters. The platform's
// unique part varies in length (Wine writes 1 to 4 hexadecimal digits), so
// the temporary folders run over every length whose workspace can land on
// 246 or 247 characters, each row is judged by the name the platform made,
// and both sides of that limit must have been met.
TEST_F(WorkspaceTest, WorkspaceIsMadeOnlyWhereEveryFileOfTheRunFits)
{
    const size_t longestWorkspace = 246;
    bool metLimit = false, metOnePast = false;
    for (size_t tempLength : {234u, 235u, 236u, 237u, 238u, 246u, 247u}) {
        SCOPED_TRACE(tempLength);  // characters of the temporary folder, its "\" included
        ASSERT_LT(parent_.size(), tempLength);
        std::string temp = parent_ + std::string(tempLength - parent_.size() - 1, 't') + "\\";
        ASSERT_TRUE(CreateDirectoryA(temp.c_str(), NULL));
        TempFolderOverride override(temp);
        ResetWorkspaceState();
        std::vector<std::string> names;
        {
            runtest::CallRecorder calls;
            CreateWorkspace();
            names = calls.uniqueNames;
        }
        if (tempLength > 246) {
            EXPECT_EQ(names.size(), 0u) << "the unique-name call was made";
            EXPECT_STREQ("", WorkspacePath);
        } else {
            ASSERT_EQ(names.size(), 1u);
            size_t workspaceLength = names[0].size() + 1;
            metLimit = metLimit || workspaceLength == longestWorkspace;
            metOnePast = metOnePast || workspaceLength == longestWorkspace + 1;
            if (workspaceLength <= longestWorkspace) {
                EXPECT_EQ(names[0] + "\\", std::string(WorkspacePath));
                EXPECT_EQ(ListFolder(temp).size(), 1u);
            } else {
                EXPECT_STREQ("", WorkspacePath) << workspaceLength;
            }
        }
        if (WorkspacePath[0] == '\0') {
            EXPECT_EQ(ListFolder(temp), std::vector<std::string>{}) << "something left";
        }
        wintest::RemoveTree(temp);
    }
    EXPECT_TRUE(metLimit && metOnePast) << "a row at the limit and one past it";
}

// What the other party does with each name it is handed.
enum class Taker { Folder, File };
std::vector<std::string> TakenNames;  // names the other party took, in order
size_t NamesToTake;                   // how many it takes before it stops
Taker TakeAs;

void TakeName(const char* name)
{
    if (TakenNames.size() >= NamesToTake)
        return;
    TakenNames.push_back(name);
    if (TakeAs == Taker::Folder) {
        CreateDirectoryA(name, NULL);
        wintest::WriteWholeFile(std::string(name) + "\\owner.txt", "someone else");
    } else {
        wintest::WriteWholeFile(name, "someone else");
    }
}

// Hunts: CreateDirectoryA's failure ignored, so the run stages into (and
// later deletes) a folder someone else put under its name; a retry loop
// without a bound; a taken file or folder deleted or changed by the run.
TEST_F(WorkspaceTest, NameTakenBeforeTheFolderIsMadeIsGivenUp)
{
    struct Case {
        const char* what;
        Taker as;
        size_t taken;        // names the other party takes
        bool expectFolder;   // a workspace is made after all
    };
    const Case cases[] = {
        {"one name taken by a folder", Taker::Folder, 1, true},
        {"three names taken by files", Taker::File, 3, true},
        {"every name taken", Taker::Folder, 1000, false},
    };
    TempFolderOverride override(parent_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetWorkspaceState();
        TakenNames.clear();
        NamesToTake = c.taken;
        TakeAs = c.as;
        std::string workspace;
        {
            // The other party acts between the placeholder's removal and
            // the folder's creation.
            runtest::CallRecorder calls;
            calls.beforeCreateDirectory = TakeName;
            workspace = CreateWorkspace();
        }

        ASSERT_FALSE(TakenNames.empty());
        EXPECT_LE(TakenNames.size(), 20u) << "the retries must be bounded";
        for (const std::string& taken : TakenNames) {
            EXPECT_NE(taken + "\\", workspace);
            std::string content;
            std::string owned = c.as == Taker::Folder ? taken + "\\owner.txt" : taken;
            ASSERT_TRUE(wintest::ReadWholeFile(owned, &content)) << taken;
            EXPECT_EQ("someone else", content);
            if (c.as == Taker::Folder) {
                EXPECT_EQ(std::vector<std::string>{"owner.txt"}, ListFolder(taken));
            }
        }
        if (c.expectFolder) {
            ASSERT_FALSE(workspace.empty());
            EXPECT_EQ(TakenNames.size() + 1, ListFolder(parent_).size());
            EXPECT_TRUE(IsFolder(WithoutBackslash(workspace)));
            EXPECT_TRUE(ListFolder(workspace).empty());
        } else {
            EXPECT_EQ("", workspace);
            EXPECT_STREQ("", WorkspacePath);
        }
        wintest::RemoveTree(parent_);
        ASSERT_TRUE(CreateDirectoryA(WithoutBackslash(parent_).c_str(), NULL));
    }
}

// What the platform hands back under a unique name, in place of its empty
// placeholder: a name of someone else's, as Wine does when every name is
// taken.
enum class HandedBack { FileWithContents, Folder };
HandedBack HandBackAs;
size_t NamesToHandBack;                  // how many names are someone else's
std::vector<std::string> HandedBackNames;  // those names, in order

void HandBackTakenName(const char* name)
{
    if (HandedBackNames.size() >= NamesToHandBack)
        return;
    HandedBackNames.push_back(name);
    DeleteFileA(name);
    if (HandBackAs == HandedBack::Folder) {
        CreateDirectoryA(name, NULL);
        wintest::WriteWholeFile(std::string(name) + "\\owner.txt", "someone else");
    } else {
        wintest::WriteWholeFile(name, "someone else");
    }
}

// Hunts: a name the platform hands back that is already someone else's
// (Wine does so when all 65,536 names are taken) deleted with its contents
// and used as the workspace; a taken name retried without a bound; a
// workspace not made from the next good name.
TEST_F(WorkspaceTest, NameHandedBackTakenIsLeftAlone)
{
    struct Case {
        const char* what;
        HandedBack as;
        size_t taken;       // names handed back taken
        bool expectFolder;  // a workspace is made after all
    };
    const Case cases[] = {
        {"every name a file with contents", HandedBack::FileWithContents, 1000, false},
        {"the first name a file with contents", HandedBack::FileWithContents, 1, true},
        {"every name a folder", HandedBack::Folder, 1000, false},
    };
    TempFolderOverride override(parent_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetWorkspaceState();
        HandedBackNames.clear();
        NamesToHandBack = c.taken;
        HandBackAs = c.as;
        std::string workspace;
        {
            runtest::CallRecorder calls;
            calls.afterUniqueName = HandBackTakenName;
            workspace = CreateWorkspace();
        }

        ASSERT_FALSE(HandedBackNames.empty());
        EXPECT_LE(HandedBackNames.size(), 20u) << "the retries must be bounded";
        for (const std::string& taken : HandedBackNames) {
            EXPECT_NE(taken + "\\", workspace);
            std::string content;
            std::string owned = c.as == HandedBack::Folder ? taken + "\\owner.txt" : taken;
            ASSERT_TRUE(wintest::ReadWholeFile(owned, &content)) << taken;
            EXPECT_EQ("someone else", content);
            if (c.as == HandedBack::Folder) {
                EXPECT_EQ(std::vector<std::string>{"owner.txt"}, ListFolder(taken));
            }
        }
        if (c.expectFolder) {
            ASSERT_FALSE(workspace.empty());
            EXPECT_EQ(HandedBackNames.size() + 1, ListFolder(parent_).size());
            EXPECT_TRUE(IsFolder(WithoutBackslash(workspace)));
            EXPECT_TRUE(ListFolder(workspace).empty());
        } else {
            EXPECT_EQ("", workspace);
            EXPECT_STREQ("", WorkspacePath);
            EXPECT_EQ(HandedBackNames.size(), ListFolder(parent_).size()) << "something left";
        }
        wintest::RemoveTree(parent_);
        ASSERT_TRUE(CreateDirectoryA(WithoutBackslash(parent_).c_str(), NULL));
    }
}

// The current process's user SID, read independently of the code under test.
std::vector<BYTE> TokenUserSid()
{
    HANDLE token = NULL;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<BYTE> buffer(512);
    DWORD needed = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), (DWORD)buffer.size(),
                                    &needed));
    CloseHandle(token);
    PSID sid = ((TOKEN_USER*)buffer.data())->User.Sid;
    return std::vector<BYTE>((BYTE*)sid, (BYTE*)sid + GetLengthSid(sid));
}

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = (DWORD)sid.size();
    EXPECT_TRUE(CreateWellKnownSid(type, NULL, sid.data(), &size));
    sid.resize(size);
    return sid;
}

std::vector<BYTE> SidBytes(PSID sid)
{
    return std::vector<BYTE>((BYTE*)sid, (BYTE*)sid + GetLengthSid(sid));
}

// Hunts: a descriptor that inherits the temp folder's entries (unprotected),
// misses a principal, admits anyone else, or is not handed down to the
// payload files; static SID records laid out wrong (checked against the
// platform's own CreateWellKnownSid).
TEST(WorkspaceSecurity, ProtectedListOfUserAdministratorsAndSystem)
{
    PSECURITY_DESCRIPTOR descriptor = BuildWorkspaceSecurity();
    ASSERT_NE(nullptr, descriptor);
    ASSERT_TRUE(IsValidSecurityDescriptor(descriptor));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    BOOL present = FALSE, defaulted = TRUE;
    PACL list = NULL;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(nullptr, list);
    EXPECT_FALSE(defaulted);
    ASSERT_TRUE(IsValidAcl(list));
    ASSERT_EQ(3u, list->AceCount);

    const std::vector<BYTE> expected[] = {TokenUserSid(), WellKnownSid(WinBuiltinAdministratorsSid),
                                          WellKnownSid(WinLocalSystemSid)};
    for (DWORD i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ACCESS_ALLOWED_ACE* entry = NULL;
        ASSERT_TRUE(GetAce(list, i, (void**)&entry));
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, entry->Header.AceType);
        EXPECT_EQ(CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE, entry->Header.AceFlags);
        EXPECT_EQ((DWORD)FILE_ALL_ACCESS, entry->Mask);
        EXPECT_EQ(expected[i], SidBytes(&entry->SidStart));
    }
}

// Hunts: the folder created without the descriptor (or with it set only
// afterwards on a folder that was briefly open). Wine does not keep a
// folder's descriptor on disk: it maps it onto the Unix mode bits and reads
// back a list made from those, so under Wine only "nobody else is let in"
// can be seen; on Windows the full protected three-entry list is checked.
TEST_F(WorkspaceTest, FolderAdmitsNobodyElse)
{
    TempFolderOverride override(parent_);
    std::string workspace = CreateWorkspace();
    ASSERT_FALSE(workspace.empty());
    PSECURITY_DESCRIPTOR descriptor = NULL;
    PACL list = NULL;
    ASSERT_EQ((DWORD)ERROR_SUCCESS,
              GetNamedSecurityInfoA(WithoutBackslash(workspace).c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, NULL, NULL, &list, NULL,
                                    &descriptor));
    ASSERT_NE(nullptr, list);
    const std::vector<BYTE> allowed[] = {TokenUserSid(), WellKnownSid(WinBuiltinAdministratorsSid),
                                         WellKnownSid(WinLocalSystemSid)};
    for (DWORD i = 0; i < list->AceCount; i++) {
        SCOPED_TRACE(i);
        ACCESS_ALLOWED_ACE* entry = NULL;
        ASSERT_TRUE(GetAce(list, i, (void**)&entry));
        if (entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        std::vector<BYTE> sid = SidBytes(&entry->SidStart);
        EXPECT_NE(std::end(allowed), std::find(std::begin(allowed), std::end(allowed), sid))
            << "access granted to someone else";
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    if (control & SE_DACL_PROTECTED) {
        EXPECT_EQ(3u, list->AceCount);
    } else {
        const char* wine = (const char*)GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                                       "wine_get_version");
        EXPECT_NE(nullptr, wine) << "only Wine may drop the descriptor's protection";
    }
    LocalFree(descriptor);
}

}  // namespace
