#include "tools/cli.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

namespace packboot {

bool CommandIo::ErrIsTerminal() const
{
    return !quiet && err != nullptr && isatty(fileno(err));
}

std::optional<std::string> ParsedArgs::Get(const std::string& name) const
{
    auto it = options.find(name);
    if (it == options.end())
        return std::nullopt;
    return it->second;
}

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
        if (!spec->repeatable && parsed.Has(spec->name)) {
            error = "option " + spec->name + " given twice";
            return false;
        }
        std::string value;
        if (spec->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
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
        v = v * base + digit;
        if (v > UINT32_MAX)
            return false;
    }
    value = uint32_t(v);
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        reason = "is a directory";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        reason = "read error";
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const uint8_t* bytes, size_t length,
                    std::string& reason)
{
    // The temporary file is created with O_EXCL under a fresh name, so a
    // link planted under that name is never followed, and two writers never
    // share one temporary file.
    std::filesystem::path target(path);
    std::filesystem::path temp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; attempt++) {
        temp = target;
        temp += ".packboot-tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bool ok = done == length;
    if (!ok)
        reason = std::strerror(errno ? errno : EIO);
    if (close(fd) != 0 && ok) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        reason = ec.message();
        unlink(temp.c_str());
        return false;
    }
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
    std::fprintf(io.err, "packboot: %.*s\nusage: packboot %s\n", int(message.size()),
                 message.data(), command.usage);
    return ExitUsage;
}

const Command& FindCommand(std::string_view name)
{
    for (const Command& c : Commands())
        if (name == c.name)
            return c;
    static const Command none{"", nullptr, "", ""};
    return none;
}

}  // namespace packboot
