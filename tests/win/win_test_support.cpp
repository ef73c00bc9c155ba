// Helpers shared by the Windows tests; see win_test_support.h.
#include "tests/win/win_test_support.h"

#include <algorithm>
#include <sstream>

namespace wintest {

std::string HostPath(const char* unixPath)
{
    // Only slashes are turned; nothing is checked or resolved, so the input should be an absolute
    // Unix path. "/tmp/x" becomes "Z:/tmp/x" and then "Z:\tmp\x".
    std::string path = std::string("Z:") + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string TempFolder()
{
    char buffer[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(MAX_PATH, buffer);
    // GetTempPathA returns 0 on failure and the needed size when the buffer is too small, so a
    // length above MAX_PATH means the buffer holds no usable path.
    if (length == 0 || length > MAX_PATH)
        return "";
    std::string folder(buffer, length);
    // Callers append a name directly to the result, so the separator is guaranteed here; back() is
    // valid because length is not 0.
    if (folder.back() != '\\')
        folder += '\\';
    return folder;
}

std::string MakeTestFolder(const char* label)
{
    std::string temp = TempFolder();
    if (temp.empty())
        return "";
    // The process id keeps parallel test executables apart; the tick count
    // and the attempt number keep runs of the same one apart. CreateDirectoryA
    // fails on any existing name, so a folder is never shared.
    for (DWORD attempt = 0; attempt < 1000; attempt++) {
        char name[64];
        // wsprintfA is given no buffer size, so label must be short: the fixed text, two 8-digit
        // numbers, an attempt of up to 3 digits (999 is 3e7) and the NUL take 27 of the 64 bytes,
        // leaving 37.
        wsprintfA(name, "pbt-%s-%lx-%lx-%lx", label, GetCurrentProcessId(), GetTickCount(),
                  attempt);
        std::string folder = temp + name;
        if (CreateDirectoryA(folder.c_str(), NULL))
            return folder + "\\";
        // Only a name collision is worth another attempt; a missing or read-only temporary folder
        // would fail the same way all 1000 times.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return "";
    }
    return "";
}

bool RemoveTree(const std::string& folder)
{
    std::string base = folder;
    if (!base.empty() && base.back() == '\\')
        base.pop_back();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((base + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // The attributes in found were taken at enumeration, so the reset below does not
            // disturb the choice between recursing, unlinking and deleting.
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = base + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A link to a folder is removed itself, never followed.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(path);
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryA(path.c_str());
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        // The search handle is closed before the folder itself is removed, since an open search
        // can keep the folder in use.
        FindClose(search);
    }
    RemoveDirectoryA(base.c_str());
    // Results of the single deletions are ignored: anything that survived keeps RemoveDirectoryA
    // from succeeding, and this lookup then still finds the folder.
    return GetFileAttributesA(base.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // Empty content skips the write; written stays 0 and equals the size, so creating an empty
    // file counts as success.
    BOOL ok = bytes.empty() ||
              WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
    return ok && written == bytes.size();
}

bool ReadWholeFile(const std::string& path, std::string* bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Cleared only after the open succeeds: a file that cannot be opened leaves *bytes as it was,
    // while a failed read leaves the part read so far.
    bytes->clear();
    bool ok = true;
    char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, NULL)) {
            ok = false;
            break;
        }
        // A successful read of 0 bytes marks the end of the file.
        if (got == 0)
            break;
        bytes->append(chunk, got);
    }
    CloseHandle(file);
    return ok;
}

bool IsFolder(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit included, so without the first
    // test a missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::string base = folder;
    if (!base.empty() && base.back() == '\\')
        base.pop_back();
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((base + "\\*").c_str(), &found);
    // A folder that cannot be searched gives the same empty list as an empty one; use IsFolder to
    // tell them apart.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // The platform's enumeration order depends on the file system; sorting lets tests compare two
    // listings directly.
    std::sort(names.begin(), names.end());
    return names;
}

// The variable name of an environment entry "NAME=value" (entries such as
// "=C:=C:\" keep their leading "=" as part of the name).
static std::string EntryName(const std::string& entry)
{
    // Searching from index 1 gives "TMP" for "TMP=x" and "=C:" for "=C:=C:\"; an entry without a
    // later "=" is all name.
    size_t equals = entry.find('=', 1);
    return entry.substr(0, equals == std::string::npos ? entry.size() : equals);
}

static bool SameName(const std::string& a, const std::string& b)
{
    // Windows treats variable names without regard to case, so an override of "PATH" must also
    // match an inherited "Path".
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// The current environment with env applied, as a block of NUL-terminated
// entries closed by an extra NUL.
static std::string ChildEnvironment(const std::vector<EnvVar>& env)
{
    std::vector<std::string> entries;
    LPCH block = GetEnvironmentStringsA();
    // Each step skips one entry and its NUL, and the empty entry ends the walk: in "A=1", "B=2"
    // the pointer moves 4 bytes each time.
    for (const char* p = block; p != NULL && *p != '\0'; p += lstrlenA(p) + 1)
        entries.push_back(p);
    if (block != NULL)
        FreeEnvironmentStringsA(block);
    for (const EnvVar& var : env) {
        // The old entry goes first, whether the variable is replaced or removed, so no name
        // appears twice; if env itself repeats a name, its last value wins.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::string& e) {
                                         return SameName(EntryName(e), var.first);
                                     }),
                      entries.end());
        if (!var.second.empty())
            entries.push_back(var.first + "=" + var.second);
    }
    // Windows expects an environment block in case-insensitive order, and the entries appended
    // above came in at the end.
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    });
    std::string result;
    for (const std::string& e : entries) {
        result += e;
        // Appended as a single character, so the NUL becomes part of the string's length.
        result += '\0';
    }
    result += '\0';
    return result;
}

namespace {

// A text of code page codePage in UTF-16.
std::wstring Widen(UINT codePage, const std::string& text)
{
    int size = MultiByteToWideChar(codePage, 0, text.c_str(), -1, NULL, 0);
    std::wstring wide(size > 0 ? size : 1, L'\0');
    if (size > 0)
        MultiByteToWideChar(codePage, 0, text.c_str(), -1, &wide[0], size);
    wide.resize(wide.size() - 1);
    return wide;
}

ChildResult RunChildLine(const std::string& program, std::wstring line,
                         const std::vector<EnvVar>& env, const std::string& workingFolder,
                         DWORD timeoutMs)
{
    ChildResult result = {false, false, 0};
    std::string environment = ChildEnvironment(env);
    std::wstring programWide = Widen(CP_ACP, program);
    std::wstring folderWide = Widen(CP_ACP, workingFolder);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(programWide.c_str(), &line[0], NULL, NULL, FALSE, 0,
                        (LPVOID)environment.data(),
                        workingFolder.empty() ? NULL : folderWide.c_str(), &startup, &process))
        return result;
    result.started = true;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        result.finished = GetExitCodeProcess(process.hProcess, &result.exitCode) != 0;
    } else {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::string& commandLine,
                     const std::vector<EnvVar>& env, const std::string& workingFolder,
                     DWORD timeoutMs)
{
    return RunChildLine(program, Widen(CP_ACP, commandLine), env, workingFolder, timeoutMs);
}

ChildResult RunChildUtf8(const std::string& program, const std::string& commandLine,
                         const std::vector<EnvVar>& env, const std::string& workingFolder,
                         DWORD timeoutMs)
{
    return RunChildLine(program, Widen(CP_UTF8, commandLine), env, workingFolder, timeoutMs);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final "\n" adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
    // and "b", and empty text gives no lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace wintest
