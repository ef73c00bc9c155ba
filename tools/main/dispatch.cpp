// The packboot command table and dispatch. The command name picks one
// command; its setup declares the command's options on a CLI11 app, the
// dispatcher adds the options every command has and parses the rest of the
// command line with it, and the command then runs once. Usage errors and
// help are printed here; CLI11's exceptions never leave this file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "tools/main/command_io.h"
#include "tools/main/commands.h"
#include "tools/text/near_names.h"
#include "tools/text/printable.h"
#include "tools/text/text_out.h"

#ifndef PACKBOOT_VERSION
#define PACKBOOT_VERSION "0.0.0"
#endif

namespace packboot {

const std::vector<Command>& Commands()
{
    static const std::vector<Command> table = {
        {"compress", "IN OUT", "two file names", "write IN as a bare \"JC\" compressed stream",
         SetUpCompressCommand},
        {"pack", "IN OUT", "two file names",
         "write IN as a packed block (compressed, or stored when that is smaller)",
         SetUpPackCommand},
        {"unpack", "BLOCK OUT", "two file names", "check a packed block and write its unpacked bytes",
         SetUpUnpackCommand},
        {"decode", "STREAM OUT", "a stream file and an output file",
         "decode a bare compressed stream and print the decoder's result", SetUpDecodeCommand},
        {"build", "[PROJECT]", "at most one project file",
         "make a bootstrap executable from a stub and the publisher's files", SetUpBuildCommand},
        {"list", "FILE", "one file name", "show the payloads a bootstrap carries",
         SetUpListCommand},
        {"verify", "FILE", "one file name",
         "check every packed payload of a bootstrap (exit 1 if any is bad)", SetUpVerifyCommand},
        {"extract", "FILE DIR", "a file name and a folder",
         "write the files a bootstrap would stage, without running it", SetUpExtractCommand},
    };
    return table;
}

namespace {

const Command* FindCommand(const std::vector<Command>& commands, std::string_view name)
{
    for (const Command& c : commands)
        if (name == c.name)
            return &c;
    return nullptr;
}

void PrintUsage(const std::vector<Command>& commands, std::FILE* to)
{
    PrintText(to, "usage: packboot COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : commands)
        PrintText(to, "  %-9s %s\n", c.name, c.summary);
    PrintText(to,
              "\n  packboot help COMMAND     the command's options\n"
              "  packboot COMMAND --help   the same\n"
              "  packboot --version        the tool's version\n");
}

// How many operands a command takes: at most one per name, and at least
// one per name not in brackets ("[PROJECT]" may be left out).
struct OperandRange {
    size_t least = 0;
    size_t most = 0;
};

OperandRange OperandCount(const Command& command)
{
    OperandRange range;
    std::string_view text = command.operands;
    while (!text.empty()) {
        const size_t end = std::min(text.find(' '), text.size());
        range.most++;
        if (text[0] != '[')
            range.least++;
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return range;
}

// Options in this group are shown in the help but not in the usage line.
constexpr char kCommonGroup[] = "common";
// Options in no group (CLI11's hidden ones) are shown in neither.
bool IsHidden(const CLI::Option* opt) { return opt->get_group().empty(); }

// Flags take no value; CLI11 gives them no type name.
bool TakesValue(const CLI::Option* opt) { return !opt->get_type_name().empty(); }

// "-o, --output OUT": every spelling, then the value's name.
std::string Spellings(const CLI::Option* opt)
{
    std::string text;
    for (const std::string& s : opt->get_snames())
        text += (text.empty() ? "-" : ", -") + s;
    for (const std::string& l : opt->get_lnames())
        text += (text.empty() ? "--" : ", --") + l;
    if (TakesValue(opt))
        text += " " + opt->get_type_name();
    return text;
}

bool Repeatable(const CLI::Option* opt)
{
    return TakesValue(opt) && opt->get_items_expected_max() > 1;
}

// "packboot build --stub STUB -o OUT [--install FILE] [--pack FILE]...":
// the operands, the required options, then the others.
std::string UsageLine(const Command& command, const CLI::App& app)
{
    std::string line = std::string("packboot ") + command.name;
    if (*command.operands != '\0')
        line += std::string(" ") + command.operands;
    for (bool required : {true, false}) {
        for (const CLI::Option* opt : app.get_options()) {
            if (IsHidden(opt) || opt->get_group() == kCommonGroup || opt->get_required() != required)
                continue;
            std::string form = opt->get_snames().empty() ? "--" + opt->get_lnames().front()
                                                         : "-" + opt->get_snames().front();
            if (TakesValue(opt))
                form += " " + opt->get_type_name();
            line += required ? " " + form : " [" + form + "]";
            if (Repeatable(opt))
                line += "...";
        }
    }
    return line;
}

// The usage line, the summary, then one line per option: its spellings,
// its meaning and its default.
void PrintCommandHelp(std::FILE* to, const Command& command, const CLI::App& app)
{
    PrintText(to, "usage: %s\n%s\n\noptions:\n", UsageLine(command, app).c_str(),
              command.summary);
    for (const CLI::Option* opt : app.get_options()) {
        if (IsHidden(opt))
            continue;
        std::string line = "  " + Spellings(opt);
        line.resize(std::max<size_t>(line.size() + 2, 26), ' ');
        line += opt->get_description();
        if (!opt->get_default_str().empty())
            line += " (default: " + opt->get_default_str() + ")";
        if (Repeatable(opt))
            line += " (repeatable)";
        PrintText(to, "%s\n", line.c_str());
    }
}

// The name CLI11 gives an option in its messages ("--level"), from the
// front of its message "--level: 1 required N missing".
std::string OptionInMessage(const std::string& message)
{
    return message.substr(0, message.find(':'));
}

// One line for each way a parse can fail.
std::string ParseFailure(const CLI::ParseError& e, const CLI::App& app)
{
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        if (what.find("At Most") != std::string::npos)
            return "option " + OptionInMessage(what) + " given twice";
        return "option " + OptionInMessage(what) + " needs a value";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
        for (const CLI::Option* opt : app.get_options()) {
            if (!opt->get_required() || opt->count() != 0)
                continue;
            if (opt->get_snames().empty())
                return "--" + opt->get_lnames().front() + " is required";
            return "-" + opt->get_snames().front() + " " + opt->get_type_name() + " is required";
        }
    }
    return what;
}

// True when the arguments ask for the tool's version: --version (or -V)
// alone, also after a command name, and before any "--";
// "--version KEY=VALUE" is build's old spelling of --version-text.
bool AsksForVersion(const std::vector<std::string>& args)
{
    const auto optionsEnd = std::find(args.begin(), args.end(), "--");
    for (auto it = args.begin(); it != optionsEnd; ++it) {
        const bool versionValue = it + 1 != optionsEnd && (it + 1)->find('=') != std::string::npos &&
                                  (*(it + 1))[0] != '-';
        if ((*it == "--version" && !versionValue) || *it == "-V")
            return true;
    }
    return false;
}

// The command name that name misspells ("biuld": "build"); "" for none.
std::string NearCommand(const std::vector<Command>& commands, std::string_view name)
{
    std::vector<std::string_view> names;
    for (const Command& c : commands)
        names.push_back(c.name);
    return std::string(NearestName(name, names));
}

// The option that an unknown one misspells, as the user would write it
// ("--installer": "--install", "--output-file": "--output"); "" for none.
std::string NearOption(const CLI::App& app, const std::string& given)
{
    const bool isLong = given.rfind("--", 0) == 0;
    const std::string_view bare = std::string_view(given).substr(isLong ? 2 : 1);
    std::vector<std::string> spellings;
    for (const CLI::Option* opt : app.get_options()) {
        if (IsHidden(opt))
            continue;
        for (const std::string& l : opt->get_lnames())
            spellings.push_back(l);
    }
    const std::vector<std::string_view> views(spellings.begin(), spellings.end());
    const std::string_view meant = isLong || bare.size() > 1 ? NearestName(bare, views) : std::string_view();
    return meant.empty() ? "" : "--" + std::string(meant);
}

// An unknown option: with the one it misspells, and then no usage line
// (the suggestion is the fix); else with the usage line.
int UnknownOption(CommandIo& io, const CLI::App& app, const std::string& given)
{
    const std::string meant = NearOption(app, given);
    if (meant.empty())
        return UsageError(io, "unknown option " + given);
    PrintText(io.err, "packboot: unknown option %s; did you mean %s?\n", Printable(given, io.utf8Text).c_str(),
              meant.c_str());
    return ExitUsage;
}

// The command the arguments name ("help COMMAND" included), or null when
// the arguments are done with before any command runs: the tool's usage,
// its version, an unknown command; status is then the exit status.
const Command* PickCommand(const std::vector<Command>& commands, const std::vector<std::string>& args,
                           CommandIo& io, int& status)
{
    status = ExitOk;
    if (args.empty()) {
        PrintUsage(commands, io.err);
        status = ExitUsage;
        return nullptr;
    }
    const bool helpCommand = args[0] == "help";
    if ((helpCommand && args.size() == 1) || args[0] == "--help" || args[0] == "-h") {
        PrintUsage(commands, io.out);
        return nullptr;
    }
    if (AsksForVersion(args)) {
        PrintText(io.out, "packboot %s\n", PACKBOOT_VERSION);
        return nullptr;
    }
    const std::string& name = helpCommand ? args[1] : args[0];
    // "help --help", "help -h", "help help": the help of help is the usage.
    if (helpCommand && args.size() == 2 && (name == "--help" || name == "-h" || name == "help")) {
        PrintUsage(commands, io.out);
        return nullptr;
    }
    const Command* command = FindCommand(commands, name);
    if (command == nullptr || (helpCommand && args.size() > 2)) {
        status = ExitUsage;
        // A near miss names the command meant, and needs no usage after it.
        const std::string meant = command == nullptr ? NearCommand(commands, name) : "";
        if (!meant.empty()) {
            PrintText(io.err, "packboot: unknown command %s; did you mean %s?\n",
                      Printable(name, io.utf8Text).c_str(), meant.c_str());
            return nullptr;
        }
        if (command == nullptr)
            PrintText(io.err, "packboot: unknown command %s\n", Printable(name, io.utf8Text).c_str());
        else
            PrintText(io.err, "packboot: help takes one command name\n");
        PrintUsage(commands, io.err);
        return nullptr;
    }
    return command;
}

// What the parse leaves for the command to check: options CLI11 did not
// know and the number of operands. ExitOk, or the usage error printed.
int CheckParsedArguments(const Command& command, const CLI::App& app, const std::vector<std::string>& args,
                         const std::vector<std::string>& operands, CommandIo& io)
{
    // "--" itself is kept among the extras; what follows it are operands.
    for (const std::string& extra : app.remaining())
        if (extra.size() > 1 && extra[0] == '-' && extra != "--")
            return UnknownOption(io, app, extra.substr(0, extra.find('=')));
    const OperandRange wanted = OperandCount(command);
    if (operands.size() >= wanted.least && operands.size() <= wanted.most)
        return ExitOk;
    // CLI11 takes an unknown "-0" for a negative number, so an operand.
    const auto optionsEnd = std::find(args.begin(), args.end(), "--");
    for (const std::string& operand : operands)
        if (operand.size() > 1 && operand[0] == '-' && std::find(args.begin() + 1, optionsEnd, operand) != optionsEnd)
            return UnknownOption(io, app, operand);
    if (wanted.most == 0)
        return UsageError(io, "unexpected argument " + operands.front());
    return UsageError(io, std::string("expected ") + command.wanted);
}

// The command line parsed and the command run; its exceptions go on to
// RunPackboot.
int Dispatch(const std::vector<Command>& commands, const std::vector<std::string>& args, CommandIo& io)
{
    int status = ExitOk;
    const Command* command = PickCommand(commands, args, io, status);
    if (command == nullptr)
        return status;
    const bool helpCommand = args[0] == "help";

    // A description passed as a string literal is ambiguous to CLI11 under
    // mingw-w64, whose 64-bit integer type it also takes for a flag count.
    static const std::string kHelpText = "show this help and exit";
    CLI::App app(command->summary, std::string("packboot ") + command->name);
    app.set_help_flag();
    // Options begin with "-" on every system: on Windows CLI11 would also
    // take "/x" for an option and so swallow a file name such as "/tmp/x".
    app.allow_windows_style_options(false);
    app.allow_extras();
    app.option_defaults()->group("options");
    CommandRunner run = command->setup(app);
    const CLI::Option* help =
        app.add_flag("-h,--help", kHelpText)->group(kCommonGroup);
    app.add_flag("-q,--quiet", io.quiet, "print nothing but errors")->group(kCommonGroup);
    app.add_flag("--progress", io.forceProgress,
                 "show progress also when standard error is not a terminal")
        ->group(kCommonGroup);
    std::vector<std::string> operands;
    app.add_option("operands", operands)->group("");
    io.usage = UsageLine(*command, app);
    if (helpCommand) {
        PrintCommandHelp(io.out, *command, app);
        return ExitOk;
    }

    // CLI11 takes the arguments last one first.
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Help wins over every other complaint about the command line.
        if (help->count() != 0) {
            PrintCommandHelp(io.out, *command, app);
            return ExitOk;
        }
        return UsageError(io, ParseFailure(e, app));
    }
    if (help->count() != 0) {
        PrintCommandHelp(io.out, *command, app);
        return ExitOk;
    }
    if (int checked = CheckParsedArguments(*command, app, args, operands, io); checked != ExitOk)
        return checked;
    return run(operands, io);
}

}  // namespace

int RunPackboot(const std::vector<std::string>& args, CommandIo& io, const std::vector<Command>& commands)
{
    // A command that throws (out of memory, a fault in the tool) ends with
    // one line and bad-usage status, as a file that cannot be handled does,
    // and never aborts the process.
    try {
        return Dispatch(commands, args, io);
    } catch (const std::bad_alloc&) {
        PrintError(io, "stopped", {}, "out of memory");
    } catch (const std::exception& e) {
        PrintError(io, "stopped", {}, std::string("internal error: ") + e.what());
    } catch (...) {
        PrintError(io, "stopped", {}, "internal error");
    }
    return ExitUsage;
}

int RunPackboot(const std::vector<std::string>& args, CommandIo& io)
{
    return RunPackboot(args, io, Commands());
}

}  // namespace packboot
