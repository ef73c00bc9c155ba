// The payload contract: under which names a bootstrap carries its payloads
// and which files they become in the workspace. The bootstrap asks for
// these names, `packboot build` stores them, list, verify and extract look
// them up, the project file and the payload folder name the inputs by them.
// Every spelling of a payload name lives here and nowhere else.
//
// Plain constant data, no platform calls and nothing to link: the bootstrap
// (built for size, without a C runtime) takes only the fields it uses, at
// compile time, so the rest of a row costs it no byte.
#ifndef PACKBOOT_PAYLOAD_PAYLOAD_NAMES_H
#define PACKBOOT_PAYLOAD_PAYLOAD_NAMES_H

// The named resource type of every payload. The platform matches type and
// resource names without regard to case; a resource table stores them in
// capitals (MYRES), which is how the tool writes and looks for them.
inline constexpr char PayloadType[] = "MyRes";

// One named payload: a packed block under resourceName, unpacked into the
// workspace file fileName.
struct PayloadName {
    const char* resourceName;  // asked for under PayloadType ("Logo"; stored as LOGO)
    const char* fileName;      // the file it is staged as, in the workspace
    const char* projectKey;    // its key in a project file's [payloads] table
    const char* option;        // the `packboot build` option that names its input
};

// The named payloads in the order the bootstrap stages them.
enum { NamedPayloadCount = 4 };
inline constexpr struct PayloadName PayloadNames[NamedPayloadCount] = {
    {"Logo", "logo.bmp", "logo", "--logo"},
    {"Install", "Install.exe", "install", "--install"},
    {"Settings", "Settings", "settings", "--settings"},
    {"Uninstall", "UnInstall.exe", "uninstall", "--uninstall"},
};

// The rows by name. The installer is the one payload a bootstrap cannot
// do without.
enum { LogoPayloadRow = 0, InstallPayloadRow = 1, SettingsPayloadRow = 2, UninstallPayloadRow = 3 };

// The installer's file in the workspace: the program the bootstrap starts,
// and the file whose presence keeps the clean-up going.
inline constexpr const char* InstallerFileName = PayloadNames[InstallPayloadRow].fileName;

// Characters of a name, NUL excluded, at compile time.
constexpr int NameLength(const char* text)
{
    int length = 0;
    while (text[length] != '\0')
        length++;
    return length;
}

// The longest file name a named payload is staged as, NUL excluded: every
// file of a run is the workspace followed by one such name (or a pack
// number, which is shorter).
constexpr int LongestStagedNameLength()
{
    int longest = 0;
    for (int row = 0; row < NamedPayloadCount; row++)
        if (NameLength(PayloadNames[row].fileName) > longest)
            longest = NameLength(PayloadNames[row].fileName);
    return longest;
}
enum { LongestStagedName = LongestStagedNameLength() };

// The numbered packs, carried raw: pack n (1, 2, ...) is the resource
// "Pack" + n in upper-case hexadecimal without leading zeros, staged as the
// file n in signed decimal. Both are wvsprintfA formats in the bootstrap
// (a long argument each) and printf formats in the tool; the file format
// takes the folder first ("" for a bare name).
inline constexpr char PackNameFormat[] = "Pack%lX";
inline constexpr char PackFileFormat[] = "%s%ld";

// The run mode, chosen when a bootstrap is built. A bootstrap built for
// pass-through (the installer gets the bootstrap's arguments, the bootstrap
// ends with the installer's exit code) carries the resource RunModeName of
// the type RunModeType (RT_RCDATA), outside the payloads' type, holding
// the bytes of PassThroughModeText without the NUL. The bootstrap goes by
// the resource's presence; the tool shows its bytes and refuses any others.
// Without it, the bootstrap runs in its default mode. The name is stored in
// capitals (BOOTSTRAPMODE).
inline constexpr char RunModeName[] = "BootstrapMode";
inline constexpr unsigned RunModeType = 10;
inline constexpr char PassThroughModeText[] = "pass-through";

// Characters of a format before its first conversion: the fixed prefix of
// every name it makes ("Pack" for PackNameFormat).
constexpr int FormatPrefixLength(const char* format)
{
    int length = 0;
    while (format[length] != '%')
        length++;
    return length;
}

#endif
