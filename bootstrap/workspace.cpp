// The run's private workspace (phase 2): the temporary folder, a unique
// "~PB" name inside it, and the folder made under that name.
//
// The folder is made by this run or not at all: a name whose placeholder is
// not an empty plain file, or that someone else has taken in the moment
// between the removal of the placeholder and the folder's creation, is
// given up for a fresh one, and after MaxWorkspaceAttempts names the run
// has no workspace (""). Nor has it one when the workspace path would be
// too long for a file of the run (see MaxWorkspacePathLength), or the
// temporary folder too long for the platform's unique-name call, which is
// then not made. The folder is
// created with a protected access list that admits only the current user,
// the Administrators group and SYSTEM; payload files inherit it.
//
// The temporary folder is read in UTF-16 and used only in a form that the
// ANSI calls of the rest of the run name exactly: the folder itself when it
// converts to the ANSI code page without a substituted or best-fit
// character, else its short (8.3) form when that is plain ASCII. A best-fit
// conversion could name another folder (a Greek capital omega becomes "O",
// so "C:\Omega" would stand for the Greek-named folder), so a folder with
// neither form gives no workspace.
//
// Does not remove the workspace (cleanup.cpp does) and writes no file.
#include "bootstrap/workspace.h"

#include <windows.h>

#include "payload/payload_names.h"

// Prefix of the unique name; the platform adds up to four hexadecimal digits
// and ".tmp".
static const char UniquePrefix[] = "~PB";

// Characters the platform may write into a temporary-folder buffer, the NUL
// included; one less than the buffer, which keeps room for an added "\".
// The same count bounds the UTF-16 folder and its ANSI form.
const DWORD TempPathCapacity = TempTextSize - 1;

// Names tried before the run gives up on a workspace.
const int MaxWorkspaceAttempts = 10;

// The longest folder the platform's unique-name call takes (MAX_PATH - 14,
// the trailing "\" included); past it Windows refuses the call and Wine
// hands back names cut short, or fails inside it.
const int MaxUniqueFolderLength = MAX_PATH - 14;

// Every file of the run is the workspace followed by a bare name, and the
// platform names files of at most MAX_PATH - 1 characters. With room for
// less than the longest staged name a workspace, its trailing "\"
// included, could not hold every payload, start the installer or be removed.
const int MaxWorkspacePathLength = MAX_PATH - 1 - LongestStagedName;

// The security descriptor's pieces, all in fixed module-wide buffers: the
// token's user (TOKEN_USER followed by its SID) and an access list of three
// entries. A SID is at most SECURITY_MAX_SID_SIZE (68) bytes.
enum {
    TokenUserSize = sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE,
    AccessEntrySize = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + SECURITY_MAX_SID_SIZE,
    AccessListSize = sizeof(ACL) + 3 * AccessEntrySize,
};

// A SID with two sub-authorities, laid out as the platform's SID record.
struct TwoPartSid {
    BYTE revision;                        // SID_REVISION
    BYTE subAuthorityCount;               // 2
    SID_IDENTIFIER_AUTHORITY authority;   // 6-byte issuing authority
    DWORD subAuthority[2];                // relative identifiers
};

// S-1-5-18: the local system account.
static const SID SystemSid = {SID_REVISION, 1, SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}};
// S-1-5-32-544: the built-in Administrators group.
static const struct TwoPartSid AdministratorsSid = {
    SID_REVISION, 2, SECURITY_NT_AUTHORITY,
    {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};

// Rights and inheritance of each of the three entries: full control of the
// folder, handed down to every file and folder made inside it.
static const DWORD WorkspaceRights = FILE_ALL_ACCESS;
static const DWORD WorkspaceInheritance = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE;

char WorkspacePath[WorkspacePathSize];           // the run's workspace, or ""
static char TempFolderText[TempTextSize];        // GetTempFolder's result
static WCHAR TempFolderWide[TempTextSize];       // the folder in UTF-16, then its short form
static char UniqueNameText[TempTextSize];        // MakeUniqueTempName's result
static DWORD TokenUserBuffer[TokenUserSize / sizeof(DWORD) + 1];   // TOKEN_USER + SID
static DWORD AccessListBuffer[AccessListSize / sizeof(DWORD) + 1]; // the DACL
static SECURITY_DESCRIPTOR WorkspaceSecurity;    // absolute form, points at the DACL

// Appends "\" unless text is empty or already ends in one. The buffer must
// have room for one more character.
static void EndWithBackslash(char* text)
{
    int length = lstrlenA(text);
    if (length > 0 && text[length - 1] != '\\') {
        text[length] = '\\';
        text[length + 1] = '\0';
    }
}

// The forms tried, in order: the folder as the platform gives it, then its
// short form (which must also be plain ASCII).
enum { LongForm = 0, ShortForm = 1, FormCount = 2 };

const char* GetTempFolder(void)
{
    // Both calls return the length without the NUL when the text fitted,
    // the size needed when it did not, and 0 when they failed: only the
    // first gives a folder. The short form is written over the long one.
    // A partial, stale or inexact text is never used.
    DWORD length = GetTempPathW(TempPathCapacity, TempFolderWide);
    for (int form = LongForm; form < FormCount; form++) {
        if (length == 0 || length >= TempPathCapacity)
            break;
        int ascii = 1;
        for (const WCHAR* c = TempFolderWide; *c != 0; c++)
            if (*c > 0x7F)
                ascii = 0;
        // No best fit: a character without its own ANSI byte becomes the
        // default character, and the call says so. A UTF-8 code page (the
        // system option for non-Unicode programs) has a form for every
        // character; Windows refuses both the flag and the used-default
        // pointer for it, and only a broken surrogate fails it.
        BOOL usedDefault = FALSE;
        int utf8 = GetACP() == CP_UTF8;
        if ((form == LongForm || ascii) &&
            WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
                                TempFolderWide, -1, TempFolderText, TempPathCapacity, NULL,
                                utf8 ? NULL : &usedDefault) != 0 &&
            !usedDefault) {
            EndWithBackslash(TempFolderText);
            return TempFolderText;
        }
        length = GetShortPathNameW(TempFolderWide, TempFolderWide, TempPathCapacity);
    }
    TempFolderText[0] = '\0';
    return TempFolderText;
}

const char* MakeUniqueTempName(void)
{
    UniqueNameText[0] = '\0';
    const char* folder = GetTempFolder();
    int length = lstrlenA(folder);
    if (length == 0 || length > MaxUniqueFolderLength)
        return UniqueNameText;
    if (GetTempFileNameA(folder, UniquePrefix, 0, UniqueNameText) == 0)
        UniqueNameText[0] = '\0';
    return UniqueNameText;
}

// Fills WorkspaceSecurity: owner and group left to the platform's defaults,
// a protected DACL (nothing inherited from the temporary folder) with full
// control for the token's user, Administrators and SYSTEM, each inherited by
// files and folders below.
void* BuildWorkspaceSecurity(void)
{
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return NULL;
    DWORD needed = 0;
    BOOL haveUser = GetTokenInformation(token, TokenUser, TokenUserBuffer,
                                        sizeof TokenUserBuffer, &needed);
    CloseHandle(token);
    if (!haveUser)
        return NULL;
    PSID members[] = {((TOKEN_USER*)TokenUserBuffer)->User.Sid, (PSID)&AdministratorsSid,
                      (PSID)&SystemSid};
    PACL list = (PACL)AccessListBuffer;
    if (!InitializeAcl(list, sizeof AccessListBuffer, ACL_REVISION))
        return NULL;
    for (unsigned i = 0; i < sizeof members / sizeof members[0]; i++)
        if (!AddAccessAllowedAceEx(list, ACL_REVISION, WorkspaceInheritance, WorkspaceRights,
                                   members[i]))
            return NULL;
    if (!InitializeSecurityDescriptor(&WorkspaceSecurity, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&WorkspaceSecurity, TRUE, list, FALSE) ||
        !SetSecurityDescriptorControl(&WorkspaceSecurity, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return NULL;
    return &WorkspaceSecurity;
}

const char* CreateWorkspace(void)
{
    WorkspacePath[0] = '\0';
    // Without its access list the folder would be open to whatever the
    // temporary folder allows: no workspace rather than an open one.
    void* security = BuildWorkspaceSecurity();
    if (security == NULL)
        return WorkspacePath;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, security, FALSE};
    for (int attempt = 0; attempt < MaxWorkspaceAttempts; attempt++) {
        const char* name = MakeUniqueTempName();
        if (name[0] == '\0')
            return WorkspacePath;
        // The folder takes the place of the platform's empty placeholder
        // file. Only an empty plain file is taken for the placeholder: when
        // every name is taken, Wine hands back one that exists, and whatever
        // is under such a name (a file with contents, a folder, a link)
        // belongs to someone else, so it is left alone and the next name is
        // tried. CreateDirectoryA fails on any existing name, so success
        // means this run made the folder; a folder, link or file that
        // appeared in between is left alone and the next name is tried.
        WIN32_FILE_ATTRIBUTE_DATA placeholder;
        if (!GetFileAttributesExA(name, GetFileExInfoStandard, &placeholder) ||
            ((placeholder.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) | placeholder.nFileSizeLow | placeholder.nFileSizeHigh) != 0)
            continue;
        DeleteFileA(name);
        // Too long for the run's files: no workspace, and nothing left.
        if (lstrlenA(name) + 1 > MaxWorkspacePathLength)
            return WorkspacePath;
        if (CreateDirectoryA(name, &attributes)) {
            lstrcpynA(WorkspacePath, name, TempTextSize);
            EndWithBackslash(WorkspacePath);
            return WorkspacePath;
        }
    }
    return WorkspacePath;
}

void ResetWorkspaceState(void)
{
    WorkspacePath[0] = '\0';
    TempFolderText[0] = '\0';
    TempFolderWide[0] = 0;
    UniqueNameText[0] = '\0';
}
