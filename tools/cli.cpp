/*
 * Turns command-line words into options, operands and numbers, and prints errors in one shape.
 * ParseCommandArgs joins the pieces: it finds the command by name, has ParseArgs sort the
 * arguments, checks how many positionals remain and reports a fault through UsageError. Options
 * are stored under their long name whichever spelling was given, so lookups in ParsedArgs must use
 * the long name.
 */
#include "tools/cli.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace packboot {

bool CommandIo::ErrIsTerminal() const
{
    return !quiet && err != nullptr && isatty(fileno(err));
}

// Suits options that cannot repeat: of several values under one name, find may return any.
std::optional<std::string> ParsedArgs::Get(const std::string& name) const
{
    auto it = options.find(name);
    if (it == options.end())
        return std::nullopt;
    return it->second;
}

// equal_range keeps insertion order, so the values come back in command-line order.
std::vector<std::string> ParsedArgs::GetAll(const std::string& name) const
{
    std::vector<std::string> values;
    auto [first, last] = options.equal_range(name);
    for (auto it = first; it != last; ++it)
        values.push_back(it->second);
    return values;
}

bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs& parsed, std::string& error)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        // A lone dash or an empty argument is a positional, as is everything after --; -5 is taken
        // for an option.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Only an argument with two dashes is split, at its first equals sign: --text=a=b has the
        // value a=b, while -o=x is looked up whole.
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : specs)
            if (s.name == name || (!s.alias.empty() && s.alias == name))
                spec = &s;
        if (spec == nullptr) {
            error = "unknown option " + name;
            return false;
        }
        // Tested by long name, so an alias and its long form together also count as twice.
        if (!spec->repeatable && parsed.Has(spec->name)) {
            error = "option " + spec->name + " given twice";
            return false;
        }
        std::string value;
        if (spec->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // The next argument is the value even when it begins with a dash.
                value = args[++i];
            } else {
                error = "option " + spec->name + " needs a value";
                return false;
            }
        } else if (inlineValue) {
            error = "option " + spec->name + " takes no value";
            return false;
        }
        parsed.options.emplace(spec->name, value);
    }
    return true;
}

bool ParseCommandArgs(std::string_view commandName, const std::vector<std::string>& args,
                      const std::vector<OptionSpec>& specs, size_t positionals,
                      std::string_view wanted, ParsedArgs& parsed, CommandIo& io)
{
    const Command& command = FindCommand(commandName);
    std::string error;
    if (!ParseArgs(args, specs, parsed, error)) {
        UsageError(io, command, error);
        return false;
    }
    if (parsed.positional.size() != positionals) {
        UsageError(io, command, "expected " + std::string(wanted));
        return false;
    }
    return true;
}

bool ParseU32(std::string_view text, uint32_t& value)
{
    unsigned base = 10;
    // A bare 0x is too short for the prefix, stays decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        if (digit >= base)
            return false;
        // The limit is tested after each digit, so v is at most UINT32_MAX before this step and 64
        // bits cannot overflow: 4294967295 passes, 4294967296 is refused.
        v = v * base + digit;
        if (v > UINT32_MAX)
            return false;
    }
    value = uint32_t(v);
    return true;
}

void PrintError(CommandIo& io, std::string_view what, std::string_view path,
                std::string_view reason)
{
    std::string line = "packboot: ";
    line += what;
    if (!path.empty()) {
        line += ' ';
        line += path;
    }
    if (!reason.empty()) {
        line += ": ";
        line += reason;
    }
    std::fprintf(io.err, "%s\n", line.c_str());
}

int UsageError(CommandIo& io, const Command& command, std::string_view message)
{
    // A string_view need not end in a zero byte, so its length is passed along.
    std::fprintf(io.err, "packboot: %.*s\nusage: packboot %s\n", int(message.size()),
                 message.data(), command.usage);
    return ExitUsage;
}

const Command& FindCommand(std::string_view name)
{
    for (const Command& c : Commands())
        if (name == c.name)
            return c;
    // Static because a reference to it is returned. Its run is null, so a caller that means to run
    // the command must test for that.
    static const Command none{"", nullptr, "", ""};
    return none;
}

}  // namespace packboot
