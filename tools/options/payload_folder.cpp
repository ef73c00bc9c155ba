// Payload folders for `packboot build --from DIR`: a folder laid out as the
// bootstrap stages it, read into the same record as a project file.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>

#include "tools/io/native_path.h"
#include "tools/options/payload_folder.h"
#include "tools/text/ascii_case.h"

namespace packboot {

namespace fs = std::filesystem;

// Works in three steps: list and sort the entries, sort each into a named payload, a pack, a
// warning or an error, then check that the pack numbers run without a gap. Warnings gathered
// before an error stay in the caller's list.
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
    // Ordered by number, which the sorted entries are not: as paths, "10" comes before "2".
    std::map<uint64_t, std::string> packs;  // number -> file
    std::map<std::string, std::string> seen;  // lower-case name -> name as found
    std::vector<fs::path> entries;
    // increment(ec) reports a failure through ec instead of throwing; the check after the loop
    // keeps a partly read folder from passing as a complete one.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) {
        error = ec.message();
        return std::nullopt;
    }
    // Directory order is unspecified; sorting makes the warnings, and the error met first, the
    // same on every run.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const std::string name = Utf8FromPath(entry.filename());
        const std::string lower = LowerAscii(name);
        const std::string path = Utf8FromPath(entry);
        // Runs before the entry is classified, so folders and files that would be left out also
        // clash here.
        if (auto [it, fresh] = seen.emplace(lower, name); !fresh) {
            error = it->second + " and " + name + " name the same payload (names are matched without regard to case)";
            return std::nullopt;
        }
        const bool isFile = !fs::is_directory(entry, ec);
        auto named = std::find_if(std::begin(PayloadNames), std::end(PayloadNames),
                                  [&](const PayloadName& p) { return EqualIgnoringAsciiCase(name, p.fileName); });
        const bool digitsOnly = !lower.empty() && lower.find_first_not_of("0123456789") == std::string::npos;
        // Nine digits without a leading zero mean 1 to 999999999, so std::stoull below can neither
        // fail nor overflow.
        const bool isNumber = digitsOnly && lower.size() <= 9 && lower[0] != '0';
        if (isFile && digitsOnly && !isNumber) {
            // "02" or "007" looks like a pack but is none the bootstrap
            // stages: left out, the bootstrap would carry one pack too few.
            error = name + " is not a pack name: packs are named 1, 2, ... in plain decimal, " +
                    (lower[0] == '0' ? "without leading zeros" : "below 1000000000");
            return std::nullopt;
        }
        if (!isFile) {
            warnings.push_back(name + " is a folder; left out");
        } else if (named != std::end(PayloadNames)) {
            // named has one slot per row of PayloadNames, so the row's position is the index.
            inputs.named[size_t(named - PayloadNames)] = path;
        } else if (isNumber) {
            packs[std::stoull(lower)] = path;
        } else {
            warnings.push_back(name + " is not a file the bootstrap stages; left out");
        }
    }
    // With files 1, 2 and 4, the third round expects 3, finds 4 and reports 3 as missing. Without
    // packs the loop does not run and the list stays empty.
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
    return inputs;
}

}  // namespace packboot
