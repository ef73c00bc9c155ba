// The version block (RT_VERSION): a tree of nodes, each a length, a value
// length, a type, a UTF-16 key, a value and children, every part aligned to
// 4 bytes. SetVersionTexts rewrites the texts of the first string table in
// StringFileInfo (creating the tables, or the whole block, when absent).
// A FileVersion or ProductVersion of four numbers ("1.2.3.4") also sets the
// matching numbers of the fixed file information. Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace packboot::pe {

inline constexpr uint32_t kFixedFileInfoSize = 52;        // VS_FIXEDFILEINFO bytes
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr uint16_t kVersionNodeBinary = 0;         // wType: value is bytes
inline constexpr uint16_t kVersionNodeText = 1;           // wType: value is UTF-16 text

// KEY=VALUE texts of a version block, in their order.
using VersionTexts = std::vector<std::pair<std::string, std::string>>;

// Language of the icon and version resources a build adds when the stub
// has none, and of the string table it makes: English (United States), as
// the stub's own resources.
inline constexpr uint16_t kDefaultLanguage = 0x0409;

struct VersionNode {
    std::u16string key;                // szKey
    uint16_t type = kVersionNodeText;  // wType
    std::vector<uint8_t> value;        // value bytes (text: UTF-16 with its NUL)
    uint16_t valueLength = 0;          // wValueLength as stored (words for text, bytes otherwise)
    std::vector<VersionNode> children;
};

std::optional<VersionNode> ParseVersionBlock(const std::vector<uint8_t>& data, std::string& error);
std::vector<uint8_t> WriteVersionBlock(const VersionNode& root);

// A block with an empty fixed file information (signature and structure
// version only, the file type of an application) and no texts.
VersionNode NewVersionBlock();

// Sets each KEY=VALUE text (UTF-8 in, UTF-16 stored). False with error when
// a value is not valid UTF-8 or the block has no room for it.
bool SetVersionTexts(VersionNode& root, const VersionTexts& texts,
                     std::string& error);

// Sets the fixed file information's file version numbers, and with
// product its product version numbers too, from four numbers ("1.2.0.0"),
// whatever the texts say. False when text is not four numbers up to 65535
// or the block has no fixed file information.
bool SetFixedVersionNumbers(VersionNode& root, const std::string& text, bool product);

// Four numbers 0 to 65535 joined by dots ("1.2.0.0"): the form the fixed
// version numbers take.
bool IsFourPartVersion(const std::string& text);

// UTF-8 to UTF-16; nullopt when the text is not valid UTF-8.
std::optional<std::u16string> Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

// The text value of a String node, without its NUL.
std::u16string NodeText(const VersionNode& node);

}  // namespace packboot::pe

namespace packboot {
using pe::VersionTexts;
}  // namespace packboot
