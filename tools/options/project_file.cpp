// Project files for `packboot build`, parsed by toml++ (Debian's libtomlplusplus, header-only).
#include "tools/options/project_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include <toml++/toml.h>

#include "tools/io/whole_file.h"
#include "tools/pe/version_block.h"
#include "tools/io/input_file.h"
#include "tools/io/native_path.h"
#include "tools/text/printable.h"
#include "tools/text/utf8.h"

namespace packboot {

namespace fs = std::filesystem;

namespace {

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
    ProjectReader(fs::path folder, bool installGiven, std::string& error)
        : folder_(std::move(folder)), installGiven_(installGiven), error_(error) {}

    bool Read(const toml::table& root, BuildInputs& inputs)
    {
        for (auto&& [key, value] : root) {
            const std::string name(key.str());
            bool ok = true;
            if (name == "output") {
                ok = PathValue(value, key.source(), name, false, inputs.output);
                inputs.outputLine = key.source().begin.line;
            }
            else if (name == "stub")
                ok = PathValue(value, key.source(), name, true, inputs.stub);
            else if (name == "icon")
                ok = PathValue(value, key.source(), name, true, inputs.icon);
            else if (name == "level")
                ok = Level(value, inputs);
            else if (name == "file-version")
                ok = FileVersion(value, inputs);
            else if (name == "pass-through")
                ok = PassThrough(value, inputs);
            else if (name == "payloads")
                ok = Table(key, value, name) && Payloads(*value.as_table(), inputs);
            else if (name == "version")
                ok = Table(key, value, name) && Version(*value.as_table(), inputs);
            else
                ok = Unknown(key, value, "");
            if (!ok)
                return false;
        }
        if (inputs.output.empty())
            return Fail("no output: the key output names the bootstrap to write");
        if (inputs.named[InstallPayloadRow].empty() && !installGiven_)
            return Fail("no payloads.install: the [payloads] table must name the installer (or give --install)");
        return true;
    }

private:
    bool Fail(const std::string& message)
    {
        error_ = message;
        return false;
    }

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
        const int64_t level = number->get();
        if (level < 1 || level > 9)
            return Fail(Line(value.source()) + "level must be from 1 to 9, not " + std::to_string(level));
        inputs.level = int(level);
        return true;
    }

    bool PassThrough(const toml::node& value, BuildInputs& inputs)
    {
        const auto* flag = value.as_boolean();
        if (flag == nullptr)
            return Fail(Line(value.source()) + "pass-through must be true or false, not " + TypeName(value));
        inputs.passThrough = flag->get();
        return true;
    }

    bool FileVersion(const toml::node& value, BuildInputs& inputs)
    {
        const std::string* text = value.is_string() ? &value.as_string()->get() : nullptr;
        if (text == nullptr || !pe::IsFourPartVersion(*text))
            return Fail(Line(value.source()) + "file-version must be four numbers 0 to 65535 such as \"1.2.0.0\"" +
                        (text == nullptr ? std::string(", not ") + TypeName(value) : ", not \"" + *text + "\""));
        inputs.fileVersion = *text;
        return true;
    }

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
                for (size_t i = 0; i < packs->size(); i++) {
                    const toml::node& pack = *packs->get(i);
                    std::string path;
                    if (!PathValue(pack, pack.source(), full + "[" + std::to_string(i) + "]", true, path))
                        return false;
                    inputs.packs.push_back(path);
                }
                continue;
            }
            auto known = std::find_if(std::begin(PayloadNames), std::end(PayloadNames),
                                      [&](const PayloadName& p) { return name == p.projectKey; });
            if (known == std::end(PayloadNames))
                return Unknown(key, value, "payloads");
            if (!PathValue(value, key.source(), full, true, inputs.named[size_t(known - PayloadNames)]))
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
            inputs.versionTextLines.push_back(key->source().begin.line);
        }
        return true;
    }

    fs::path folder_;     // the project file's folder: paths are relative to it
    bool installGiven_;   // the command line gives the installer
    std::string& error_;  // the fault, once one is found
};

// The project text with every character beyond ASCII written as a TOML
// escape, so that the parser sees ASCII only: toml++ 3.3 (Debian 12)
// reaches undefined behaviour when its whitespace test meets some of those
// characters. Strings keep their meaning: basic strings get \uXXXX
// escapes, literal strings become the basic strings they equal; comments
// lose such characters; anywhere else one is an error (TOML allows them
// nowhere else), as is text that is not UTF-8. Line ends are kept, so the
// parser's line numbers still hold. On failure sets error, with the line.
class AsciiProjectWriter {
public:
    AsciiProjectWriter(std::string_view text, std::string& ascii, std::string& error)
        : text_(text), ascii_(ascii), error_(error)
    {
    }

    bool Write()
    {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")  // a byte-order mark
            text_.remove_prefix(3);
        ascii_.clear();
        while (i_ < text_.size()) {
            const char c = text_[i_];
            bool ok = true;
            if (c == '#')
                ok = CopyComment();
            else if (At("\"\"\"") || At("'''"))
                ok = CopyMultiLineString(c == '\'');
            else if (c == '"' || c == '\'')
                ok = CopyString(c == '\'');
            else if (!IsAscii(c))
                ok = Fail("a character that is not ASCII outside a string or comment (quote it)");
            else
                CopyAscii(c);
            if (!ok)
                return false;
        }
        return true;
    }

private:
    static bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }
    bool At(std::string_view token) const { return text_.substr(i_, token.size()) == token; }

    bool Fail(const char* what)
    {
        error_ = "line " + std::to_string(line_) + ": " + what;
        return false;
    }

    void CopyAscii(char c)
    {
        line_ += c == '\n' ? 1 : 0;
        ascii_ += c;
        i_++;
    }

    // Copies the character at text[i] into a basic string being written;
    // literal strings get their backslashes and quotes escaped.
    bool CopyInString(bool literal)
    {
        const char c = text_[i_];
        if (IsAscii(c)) {
            if (literal && (c == '\\' || c == '"'))
                ascii_ += '\\';
            CopyAscii(c);
            return true;
        }
        auto [point, length] = DecodeUtf8(text_, i_);
        if (length == 0)
            return Fail("the text is not UTF-8");
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, point > 0xFFFF ? "\\U%08X" : "\\u%04X", unsigned(point));
        ascii_ += escaped;
        i_ += length;
        return true;
    }

    // A backslash escape of a basic string, copied whole (a line end too,
    // in a multi-line one); false when text[i] starts none.
    bool CopyEscape(bool multiLine)
    {
        if (text_[i_] != '\\' || i_ + 1 >= text_.size() || !IsAscii(text_[i_ + 1]) ||
            (!multiLine && text_[i_ + 1] == '\n'))
            return false;
        line_ += text_[i_ + 1] == '\n' ? 1 : 0;
        ascii_ += text_.substr(i_, 2);
        i_ += 2;
        return true;
    }

    // A comment up to its line end, without its characters beyond ASCII.
    bool CopyComment()
    {
        while (i_ < text_.size() && text_[i_] != '\n') {
            if (IsAscii(text_[i_])) {
                ascii_ += text_[i_++];
                continue;
            }
            const size_t length = DecodeUtf8(text_, i_).length;
            if (length == 0)
                return Fail("the text is not UTF-8");
            i_ += length;
        }
        return true;
    }

    bool CopyMultiLineString(bool literal)
    {
        const char quote = text_[i_];
        const std::string_view close = text_.substr(i_, 3);
        const size_t opened = line_;
        ascii_ += "\"\"\"";
        for (i_ += 3; i_ < text_.size() && !At(close);)
            if (!(!literal && CopyEscape(true)) && !CopyInString(literal))
                return false;
        if (i_ >= text_.size()) {
            line_ = opened;
            return Fail(literal ? "missing closing quotes (''')" : "missing closing quotes (\"\"\")");
        }
        // One or two quotes right before the closing three are content.
        size_t quotes = 0;
        for (i_ += 3; i_ < text_.size() && text_[i_] == quote && quotes < 2; i_++)
            quotes++;
        ascii_ += literal ? std::string(quotes, '\'') : std::string(quotes, '"');
        ascii_ += "\"\"\"";
        return true;
    }

    bool CopyString(bool literal)
    {
        const char quote = text_[i_];
        ascii_ += '"';
        for (i_++; i_ < text_.size() && text_[i_] != quote && text_[i_] != '\n';)
            if (!(!literal && CopyEscape(false)) && !CopyInString(literal))
                return false;
        // A string ends on the line it starts on.
        if (i_ >= text_.size() || text_[i_] != quote)
            return Fail("missing closing quote");
        ascii_ += '"';
        i_++;
        return true;
    }

    std::string_view text_;  // what is left to copy starts at i_
    std::string& ascii_;     // the copy
    std::string& error_;     // the fault, once one is found
    size_t line_ = 1;        // the line of text_[i_]
    size_t i_ = 0;           // the next character to copy
};

bool AsciiProjectText(std::string_view text, std::string& ascii, std::string& error)
{
    return AsciiProjectWriter(text, ascii, error).Write();
}

// Line number (from 1) of text, without its line end; "" past the end.
std::string_view TextLine(std::string_view text, size_t number)
{
    for (size_t n = 1; n < number && !text.empty(); n++) {
        const size_t end = text.find('\n');
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return text;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The parser's complaint about a line, said as the fix, for the two slips
// a publisher makes most: a file name without quotes (the parser cannot
// tell its type), and a Windows path in double quotes, where each \ starts
// an escape. "" when the line is not such a slip: the parser's own words
// are kept then.
std::string ParseFaultFix(std::string_view line, std::string_view description)
{
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return "";
    const std::string_view key = Trimmed(line.substr(0, eq));
    std::string_view value = Trimmed(line.substr(eq + 1));
    if (description.find("escape sequence") != std::string_view::npos && value.size() >= 2 &&
        value.front() == '"') {
        const size_t close = value.find('"', 1);
        const std::string_view inside = value.substr(1, close == std::string_view::npos ? value.npos : close - 1);
        return "in double quotes each \\ starts an escape; write the path in single quotes, " +
               std::string(key) + " = '" + std::string(inside) + "', or with / for \\";
    }
    if (description.find("could not determine value type") != std::string_view::npos && !value.empty() &&
        value.front() != '\'' && value.front() != '"') {
        value = Trimmed(value.substr(0, value.find('#')));
        return "the value of " + std::string(key) + " needs quotes: " + std::string(key) + " = '" +
               std::string(value) + "'";
    }
    return "";
}

}  // namespace

std::optional<BuildInputs> ReadProjectFile(const std::string& path, std::string& error, bool installGiven)
{
    // Only a regular file: a FIFO is refused at once, never waited on.
    std::vector<uint8_t> bytes;
    InputFile file;
    if (!file.Open(path, error) || !file.ReadAll(bytes, kMaxReadBytes, error))
        return std::nullopt;
    return ParseProjectText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                            path, error, installGiven);
}

std::optional<BuildInputs> ParseProjectText(std::string_view text, const std::string& path,
                                            std::string& error, bool installGiven)
{
    std::string ascii;
    if (!AsciiProjectText(text, ascii, error)) {
        error = Printable(error, true);
        return std::nullopt;
    }
    toml::table root;
    try {
        root = toml::parse(ascii, path);
    } catch (const toml::parse_error& e) {
        const std::string fix = ParseFaultFix(TextLine(text, e.source().begin.line), e.description());
        error = Printable(Line(e.source()) + (fix.empty() ? std::string(e.description()) : fix), true);
        return std::nullopt;
    }
    fs::path folder = PathFromUtf8(path).parent_path();
    if (folder.empty())
        folder = ".";
    BuildInputs inputs;
    ProjectReader reader(folder, installGiven, error);
    if (!reader.Read(root, inputs)) {
        error = Printable(error, true);
        return std::nullopt;
    }
    return inputs;
}

}  // namespace packboot
