// Helpers shared by the Windows tests (run under Wine): fresh test folders,
// whole-file reads and writes, folder listings, and child processes with a
// chosen command line and extra environment variables.
//
// Test code only: it uses the C++ library freely and is never linked into
// bootstrap.exe. Paths are 8-bit ANSI Windows paths ("C:\...", "Z:\...").
#ifndef PACKBOOT_TESTS_WIN_WIN_TEST_SUPPORT_H
#define PACKBOOT_TESTS_WIN_WIN_TEST_SUPPORT_H

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace wintest {

// The Windows form of a Unix path ("/tmp/x" -> "Z:\tmp\x"); Wine maps the
// Unix root to drive Z:. Used for PACKBOOT_BIN_DIR and PACKBOOT_SOURCE_DIR.
std::string HostPath(const char* unixPath);

// The calling process's temporary folder (GetTempPathA), ending in "\".
std::string TempFolder();

// Creates a new, empty folder directly inside TempFolder() whose name starts
// with "pbt-" + label and returns its path ending in "\". Never reuses an
// existing folder. Returns "" when no folder could be created.
std::string MakeTestFolder(const char* label);

// Deletes a folder and everything below it (read-only attributes are reset
// first). Returns true when the folder is gone afterwards.
bool RemoveTree(const std::string& folder);

// Writes bytes as the whole content of path (created or truncated).
bool WriteWholeFile(const std::string& path, const std::string& bytes);

// Reads the whole file into *bytes. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* bytes);

// True when path names an existing folder / an existing non-folder.
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);

// Names of the entries directly inside folder ("." and ".." left out),
// sorted by byte value. The folder may be given with or without "\".
std::vector<std::string> ListFolder(const std::string& folder);

// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// A variable added to (or replacing one of) the child's environment; an
// empty value removes the variable from the child's environment.
typedef std::pair<std::string, std::string> EnvVar;

// What became of a child process.
struct ChildResult {
    bool started;        // CreateProcessA succeeded
    bool finished;       // ended within the timeout (else it was terminated)
    DWORD exitCode;      // its exit code; meaningful when finished
};

// Starts program with the full command line commandLine (argv[0] included,
// quoted by the caller as needed), the current environment changed by env,
// in workingFolder ("" = the caller's), and waits at most timeoutMs. A child
// still running at the timeout is terminated and reported as not finished.
ChildResult RunChild(const std::string& program, const std::string& commandLine,
                     const std::vector<EnvVar>& env, const std::string& workingFolder,
                     DWORD timeoutMs);

// RunChild with the command line given in UTF-8 and handed to the child in
// UTF-16, so that characters outside the ANSI code page reach it unchanged.
ChildResult RunChildUtf8(const std::string& program, const std::string& commandLine,
                         const std::vector<EnvVar>& env, const std::string& workingFolder,
                         DWORD timeoutMs);

}  // namespace wintest

#endif
