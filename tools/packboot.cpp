// The packboot command table and dispatch: parses the command name, hands
// the rest to the command, and returns its status.
#include <cstring>

#include "tools/cli.h"
#include "tools/commands.h"

#ifndef PACKBOOT_VERSION
// Fallback for builds that do not define the version on the compiler's command line; --version
// prints whichever string is in force.
#define PACKBOOT_VERSION "0.0.0"
#endif

namespace packboot {

// The table is a function-local static, built on the first call, so the references handed out stay
// valid until the program exits. Row order is the order the usage text lists. Each usage string is
// printed right after "usage: packboot ", so it must start with the command's own name.
const std::vector<Command>& Commands()
{
    static const std::vector<Command> table = {
        {"compress", RunCompressCommand, "compress IN OUT [--level N|--best]",
         "write IN as a bare \"JC\" compressed stream"},
        {"pack", RunPackCommand, "pack IN OUT [--level N|--best] [--store]",
         "write IN as a packed block (compressed, or stored when that is smaller)"},
        {"unpack", RunUnpackCommand, "unpack BLOCK OUT",
         "check a packed block and write its unpacked bytes"},
        {"decode", RunDecodeCommand, "decode STREAM OUT [--capacity N]",
         "decode a bare compressed stream and print the decoder's result"},
        {"build", RunBuildCommand,
         "build --stub STUB [--install F] [--uninstall F] [--settings F] [--logo F] "
         "[--pack F]... [--icon F.ico] [--version KEY=VALUE]... [--level N|--best] "
         "[--strip-signature] -o OUT",
         "make a bootstrap executable from a stub and the publisher's files"},
        {"list", RunListCommand, "list FILE [--json]", "show the payloads a bootstrap carries"},
        {"verify", RunVerifyCommand, "verify FILE",
         "check every packed payload of a bootstrap (exit 1 if any is bad)"},
        {"extract", RunExtractCommand, "extract FILE DIR [--force]",
         "write the files a bootstrap would stage, without running it"},
    };
    return table;
}

// The stream is the caller's choice: requested help goes to io.out, while help shown because of a
// mistake goes to io.err, which keeps piped output free of it.
static void PrintUsage(std::FILE* to)
{
    std::fprintf(to, "usage: packboot COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : Commands())
        std::fprintf(to, "  %-9s %s\n", c.name, c.summary);
    std::fprintf(to,
                 "\n  packboot COMMAND --help   the command's usage\n"
                 "  packboot --version        the tool's version\n");
}

// args excludes the program name, so args[0] is the command. Both --help and --version are
// recognised here before any table lookup, and a missing or unknown command ends in ExitUsage.
int RunPackboot(const std::vector<std::string>& args, CommandIo& io)
{
    if (args.empty()) {
        PrintUsage(io.err);
        return ExitUsage;
    }
    const std::string& name = args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(io.out);
        return ExitOk;
    }
    if (name == "--version" || name == "-V") {
        std::fprintf(io.out, "packboot %s\n", PACKBOOT_VERSION);
        return ExitOk;
    }
    const Command& command = FindCommand(name);
    // A null run function is how the lookup reports a name that is not in the table.
    if (command.run == nullptr) {
        std::fprintf(io.err, "packboot: unknown command %s\n", name.c_str());
        PrintUsage(io.err);
        return ExitUsage;
    }
    std::vector<std::string> rest;
    for (size_t i = 1; i < args.size(); i++) {
        // Help wins wherever it stands after the command name, and the command does not run, even
        // if its other arguments are wrong.
        if (args[i] == "--help" || args[i] == "-h") {
            std::fprintf(io.out, "usage: packboot %s\n", command.usage);
            return ExitOk;
        }
        // Quiet is taken out here so that commands need not declare it: "pack a b -q --level 3"
        // sets io.quiet and passes on a, b, --level and 3.
        if (args[i] == "-q" || args[i] == "--quiet") {
            io.quiet = true;
            continue;
        }
        rest.push_back(args[i]);
    }
    return command.run(rest, io);
}

}  // namespace packboot
