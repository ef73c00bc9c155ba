// Project files (parsed by toml++) and payload folders for `packboot build`.
#include "tools/build_inputs.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include <toml++/toml.h>

#include "tools/file_io.h"
#include "tools/native_path.h"

namespace packboot {

namespace fs = std::filesystem;

namespace {

// The named payloads: their key in a project file and their file name in a
// payload folder, lower case (folder names are matched without regard to
// case, as the bootstrap's platform matches them).
struct NamedKey {
    const char* key;
    const char* folderName;
};
// Rows are found by search, so their order carries no meaning. Each key must equal a build option
// without its dashes, because the build looks the file up that way: --logo reads named["logo"].
constexpr NamedKey kNamedKeys[] = {
    {"install", "install.exe"},
    {"uninstall", "uninstall.exe"},
    {"settings", "settings"},
    {"logo", "logo.bmp"},
};

// "an integer", "a table", ...: what a value is, for "must be X, not Y".
const char* TypeName(const toml::node& node)
{
    switch (node.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::none: break;
    }
    return "nothing";
}

std::string Line(const toml::source_region& where)
{
    return "line " + std::to_string(where.begin.line) + ": ";
}

// Walks one project file; the first fault found ends the walk.
class ProjectReader {
public:
    ProjectReader(fs::path folder, std::string& error) : folder_(std::move(folder)), error_(error) {}

    // Hands each top-level key to the method that checks and stores it, and tests for required
    // keys last. On false, error is set and inputs may be half filled, so the caller must drop it.
    bool Read(const toml::table& root, BuildInputs& inputs)
    {
        for (auto&& [key, value] : root) {
            const std::string name(key.str());
            bool ok = true;
            // In the two table branches below, Table must run before as_table() is dereferenced,
            // since that gives null for a value of another type.
            if (name == "output")
                ok = PathValue(value, key.source(), name, false, inputs.output);
            else if (name == "stub")
                ok = PathValue(value, key.source(), name, true, inputs.stub);
            else if (name == "icon")
                ok = PathValue(value, key.source(), name, true, inputs.icon);
            else if (name == "level")
                ok = Level(value, inputs);
            else if (name == "payloads")
                ok = Table(key, value, name) && Payloads(*value.as_table(), inputs);
            else if (name == "version")
                ok = Table(key, value, name) && Version(*value.as_table(), inputs);
            else
                ok = Unknown(key, value, "");
            if (!ok)
                return false;
        }
        // Required keys can be judged only after the whole walk. An empty output means the key was
        // absent, because PathValue refuses an empty string.
        if (inputs.output.empty())
            return Fail("no output: the key output names the bootstrap to write");
        if (inputs.named.count("install") == 0)
            return Fail("no payloads.install: the [payloads] table must name the installer");
        return true;
    }

private:
    bool Fail(const std::string& message)
    {
        error_ = message;
        return false;
    }

    // An empty table argument marks a top-level key. A stray string logos under payloads gives
    // "unknown key payloads.logos"; a stray top-level table extra gives "unknown table [extra]".
    bool Unknown(const toml::key& key, const toml::node& value, const std::string& table)
    {
        const std::string name = table.empty() ? std::string(key.str()) : table + "." + std::string(key.str());
        if (value.is_table())
            return Fail(Line(key.source()) + "unknown table [" + name + "]");
        return Fail(Line(key.source()) + "unknown key " + name);
    }

    bool Table(const toml::key& key, const toml::node& value, const std::string& name)
    {
        if (value.is_table())
            return true;
        return Fail(Line(key.source()) + name + " must be a table, not " + TypeName(value));
    }

    // A file name: a string, not empty, resolved against the project's
    // folder; mustExist for inputs (the output is written, not read).
    bool PathValue(const toml::node& value, const toml::source_region& where,
                   const std::string& name, bool mustExist, std::string& path)
    {
        const std::string* text = value.is_string() ? &value.as_string()->get() : nullptr;
        if (text == nullptr)
            return Fail(Line(where) + name + " must be a string (a file name), not " + TypeName(value));
        if (text->empty())
            return Fail(Line(where) + name + " is empty; it must name a file");
        // An absolute name replaces the folder here, as the path operator / defines; a relative
        // one is joined to it. From folder proj, ../out/setup.exe becomes out/setup.exe once
        // normalized.
        const fs::path resolved = folder_ / PathFromUtf8(*text);
        path = Utf8FromPath(resolved.lexically_normal());
        std::error_code ec;
        if (mustExist && !fs::exists(resolved, ec))
            return Fail(Line(where) + name + ": no such file " + path);
        if (mustExist && fs::is_directory(resolved, ec))
            return Fail(Line(where) + name + ": " + path + " is a folder, not a file");
        return true;
    }

    bool Level(const toml::node& value, BuildInputs& inputs)
    {
        const auto* number = value.as_integer();
        if (number == nullptr)
            return Fail(Line(value.source()) + "level must be an integer from 1 to 9, not " +
                        TypeName(value));
        // The range is tested on the 64-bit value, before narrowing: 4294967297 cast to a 32-bit
        // int first would become 1 and pass.
        const int64_t level = number->get();
        if (level < 1 || level > 9)
            return Fail(Line(value.source()) + "level must be from 1 to 9, not " + std::to_string(level));
        inputs.level = int(level);
        return true;
    }

    // Handles packs, the one array, apart from the named payloads, which take a single file name
    // each. Keys match exactly here, so Install is an unknown key although a payload folder
    // accepts Install.exe.
    bool Payloads(const toml::table& table, BuildInputs& inputs)
    {
        for (auto&& [key, value] : table) {
            const std::string name(key.str());
            const std::string full = "payloads." + name;
            if (name == "packs") {
                const toml::array* packs = value.as_array();
                if (packs == nullptr)
                    return Fail(Line(key.source()) + full + " must be an array of file names, not " +
                                TypeName(value));
                // Array order is pack order. Messages count from 0 while packs are numbered from
                // 1, so payloads.packs[0] is the file carried as PACK1.
                for (size_t i = 0; i < packs->size(); i++) {
                    const toml::node& pack = *packs->get(i);
                    std::string path;
                    if (!PathValue(pack, pack.source(), full + "[" + std::to_string(i) + "]", true, path))
                        return false;
                    inputs.packs.push_back(path);
                }
                continue;
            }
            auto known = std::find_if(std::begin(kNamedKeys), std::end(kNamedKeys),
                                      [&](const NamedKey& k) { return name == k.key; });
            if (known == std::end(kNamedKeys))
                return Unknown(key, value, "payloads");
            if (!PathValue(value, key.source(), full, true, inputs.named[name]))
                return false;
        }
        return true;
    }

    // The texts in the order the file gives them (a table iterates by
    // key), so that the block reads as the publisher wrote it.
    bool Version(const toml::table& table, BuildInputs& inputs)
    {
        std::vector<std::pair<const toml::key*, const toml::node*>> entries;
        for (auto&& [key, value] : table)
            entries.push_back({&key, &value});
        // The column breaks ties in an inline table, whose keys share a line: in version = { b =
        // "1", a = "2" } the text b stays ahead of a.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            const auto& x = a.first->source().begin;
            const auto& y = b.first->source().begin;
            return x.line != y.line ? x.line < y.line : x.column < y.column;
        });
        for (const auto& [key, value] : entries) {
            const std::string name(key->str());
            if (!value->is_string())
                return Fail(Line(key->source()) + "version." + name + " must be a string, not " +
                            TypeName(*value));
            inputs.versionTexts.push_back({name, value->as_string()->get()});
        }
        return true;
    }

    fs::path folder_;     // the project file's folder: paths are relative to it
    std::string& error_;  // the fault, once one is found
};

}  // namespace

// Reads the whole file, parses it, then lets ProjectReader check and copy the values. Failure at
// any of these stages returns nullopt, so a half-filled result never reaches the caller.
std::optional<BuildInputs> ReadProjectFile(const std::string& path, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error))
        return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        error = Line(e.source()) + std::string(e.description());
        return std::nullopt;
    }
    // A bare file name such as app.toml has no parent path, so "." stands for the current folder;
    // normalizing removes it again and setup.exe stays setup.exe.
    fs::path folder = PathFromUtf8(path).parent_path();
    if (folder.empty())
        folder = ".";
    BuildInputs inputs;
    ProjectReader reader(folder, error);
    if (!reader.Read(root, inputs))
        return std::nullopt;
    return inputs;
}

// Lists the folder, sorts the entries, classes each as a named payload, a pack or a warning, then
// checks that the packs have no gap and the installer is there. Only named and packs are filled;
// the output has to come from the command line.
std::optional<BuildInputs> ReadPayloadFolder(const std::string& dir, std::vector<std::string>& warnings,
                                             std::string& error)
{
    const fs::path folder = PathFromUtf8(dir);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = fs::exists(folder, ec) ? "not a folder" : "no such folder";
        return std::nullopt;
    }
    BuildInputs inputs;
    // Keyed by number so that pack 10 follows pack 9; the sorted paths would put 10 before 2.
    std::map<uint64_t, std::string> packs;  // number -> file
    std::map<std::string, std::string> seen;  // lower-case name -> name as found
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    // The loop above also ends on a read error; without this check a partly listed folder would
    // pass for a complete one.
    if (ec) {
        error = ec.message();
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const std::string name = Utf8FromPath(entry.filename());
        const std::string lower = LowerAscii(name);
        const std::string path = Utf8FromPath(entry);
        // On a case-sensitive file system Install.exe and install.exe can both exist. Folders and
        // unknown names take part too, since this runs before the entry is classified.
        if (auto [it, fresh] = seen.emplace(lower, name); !fresh) {
            error = it->second + " and " + name + " name the same payload (names are matched without regard to case)";
            return std::nullopt;
        }
        const bool isFile = !fs::is_directory(entry, ec);
        auto named = std::find_if(std::begin(kNamedKeys), std::end(kNamedKeys),
                                  [&](const NamedKey& k) { return lower == k.folderName; });
        // At most nine digits, so stoull below cannot overflow, and no leading zero, so 01 gets a
        // warning instead of competing with 1.
        const bool isNumber = !lower.empty() && lower.size() <= 9 && lower[0] != '0' &&
                              lower.find_first_not_of("0123456789") == std::string::npos;
        if (!isFile) {
            warnings.push_back(name + " is a folder; left out");
        } else if (named != std::end(kNamedKeys)) {
            inputs.named[named->key] = path;
        } else if (isNumber) {
            packs[std::stoull(lower)] = path;
        } else {
            warnings.push_back(name + " is not a file the bootstrap stages; left out");
        }
    }
    // The map yields ascending numbers, so the first difference from the running count is a gap:
    // with packs 1, 2 and 4, expected is 3 when 4 comes up.
    uint64_t expected = 1;
    for (const auto& [number, path] : packs) {
        if (number != expected) {
            error = "pack " + std::to_string(number) + " is there but " + std::to_string(expected) +
                    " is missing (packs are numbered 1, 2, ... without gaps)";
            return std::nullopt;
        }
        inputs.packs.push_back(path);
        expected++;
    }
    if (inputs.named.count("install") == 0) {
        error = "no Install.exe";
        return std::nullopt;
    }
    return inputs;
}

// Changes only A to Z, whatever the locale; the bytes of multi-byte UTF-8 characters pass through,
// so É and é remain different.
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// Tries the executable's own folder, then ../share/packboot: for /usr/bin/packboot that is
// /usr/bin, then /usr/share/packboot. An empty result means neither holds the stub, and the build
// then asks for --stub.
std::string FindInstalledStub(const std::string& executable)
{
    const fs::path folder = PathFromUtf8(executable).parent_path();
    for (const fs::path& candidate :
         {folder / kStubName, folder / ".." / "share" / "packboot" / kStubName}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return Utf8FromPath(candidate.lexically_normal());
    }
    return "";
}

}  // namespace packboot
