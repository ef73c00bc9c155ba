// Platform-free decisions of the installer run and the clean-up; see
// run/run_rules.h. Plain loops only: no platform, no C library.
#include "run/run_rules.h"

unsigned TextLength(const char* text)
{
    unsigned length = 0;
    while (text[length] != '\0')
        length++;
    return length;
}

int JoinPath(char* out, unsigned outSize, const char* head, const char* tail)
{
    unsigned headLength = TextLength(head);
    unsigned tailLength = TextLength(tail);
    // Both lengths are below the address space, so the sum cannot wrap on
    // its own; the terminating zero needs one byte more.
    if (outSize == 0)
        return 0;
    if (headLength >= outSize || tailLength >= outSize - headLength) {
        out[0] = '\0';
        return 0;
    }
    unsigned at = 0;
    for (unsigned i = 0; i < headLength; i++)
        out[at++] = head[i];
    for (unsigned i = 0; i < tailLength; i++)
        out[at++] = tail[i];
    out[at] = '\0';
    return 1;
}

const char* DeriveWorkingDirectory(const char* file, char* out, unsigned outSize)
{
    unsigned length = TextLength(file);
    // From the last character back to the second; position 0 is never
    // examined, so a lone leading backslash gives no folder part.
    for (unsigned i = length; i > 1; i--) {
        if (file[i - 1] != '\\')
            continue;
        unsigned kept = i;  // characters up to and including the backslash
        if (kept >= outSize)
            return 0;
        for (unsigned j = 0; j < kept; j++)
            out[j] = file[j];
        out[kept] = '\0';
        return out;
    }
    return 0;
}

// "." or "..": the folder itself and its parent, as the search lists them.
static int IsDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

unsigned ChooseEntrySteps(unsigned attributes, const char* name, unsigned removeFlags)
{
    if (attributes & EntryIsFolder) {
        if (IsDotEntry(name) || !(removeFlags & RemoveRecursive))
            return EntryLeaveAlone;
        if (attributes & EntryIsLink)
            return EntryRemoveFolder;
        return EntryDescend;
    }
    if (attributes & EntryIsLink)
        return EntryDeleteFile;
    if (removeFlags & RemoveResetAttributes)
        return EntryResetAttributes | EntryDeleteFile;
    return EntryDeleteFile;
}

const char16_t* CommandLineTail(const char16_t* line)
{
    if (*line == u'"') {
        line++;
        while (*line != 0 && *line != u'"')
            line++;
        if (*line == u'"')
            line++;
    } else {
        while (*line > u' ')
            line++;
    }
    while (*line != 0 && *line <= u' ')
        line++;
    return line;
}

unsigned PassThroughExitCode(const struct PassThroughOutcome* outcome)
{
    if (!outcome->workspace)
        return ExitNoWorkspace;
    if (!outcome->installerStaged)
        return ExitInstallerDamaged;
    if (!outcome->statusRead)
        return ExitLaunchFailed;
    return outcome->status;
}
