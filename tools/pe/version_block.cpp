// Reading, changing and writing version blocks. See version_block.h.
#include "tools/pe/version_block.h"

#include <unordered_map>

#include "tools/pe/pe_file.h"
#include "tools/text/ascii_case.h"
#include "tools/text/utf8.h"

namespace packboot::pe {

namespace {

constexpr uint32_t kNodeHeaderSize = 6;                 // wLength, wValueLength, wType
constexpr uint32_t kFixedStrucVersion = 0x00010000;     // dwStrucVersion 1.0
constexpr uint32_t kFileFlagsMask = 0x3F;               // VS_FFI_FILEFLAGSMASK
constexpr uint32_t kFileOsNtWindows32 = 0x00040004;     // VOS_NT_WINDOWS32
constexpr uint32_t kFileTypeApp = 1;                    // VFT_APP
constexpr char16_t kDefaultTable[] = u"040904B0";       // U.S. English, Unicode
constexpr uint32_t kDefaultTranslation = (1200u << 16) | kDefaultLanguage;  // code page 1200 (UTF-16)
// In the fixed file information: dwFileVersionMS/LS and dwProductVersionMS/LS.
constexpr size_t kFileVersionOffset = 8;
constexpr size_t kProductVersionOffset = 16;

// Rounds up to a multiple of 4: 30 gives 32, and 32 stays 32.
size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

// Reads the node at offset at, then its children recursively. limit is the parent's end and must
// not exceed d.size(), since the reads are checked against it alone. nodeEnd receives the end by
// the stored length, without the padding that may follow. On false, node may be partly filled.
bool ParseNode(const std::vector<uint8_t>& d, size_t at, size_t limit, VersionNode& node,
               size_t& nodeEnd, int depth, std::string& error)
{
    // The root is depth 0 and a string node depth 3, so 8 leaves room while bounding the recursion
    // on nested input.
    if (depth > 8 || at + kNodeHeaderSize > limit) {
        error = "version block is malformed";
        return false;
    }
    size_t length = Get16(d, at);
    // A length below the header size would also keep the child loop from moving forward.
    if (length < kNodeHeaderSize || at + length > limit) {
        error = "version block node runs past its parent";
        return false;
    }
    nodeEnd = at + length;
    node.valueLength = Get16(d, at + 2);
    node.type = Get16(d, at + 4);
    size_t p = at + kNodeHeaderSize;
    for (;;) {
        if (p + 2 > nodeEnd) {
            error = "version block key is not terminated";
            return false;
        }
        char16_t c = char16_t(Get16(d, p));
        p += 2;
        if (c == 0)
            break;
        node.key.push_back(c);
    }
    // Padding is counted from the node's start. Children themselves start at multiples of 4 from
    // their parent, so this agrees with alignment from the start of the block.
    p = at + Align4(p - at);
    size_t valueBytes = node.type == kVersionNodeText ? 2 * size_t(node.valueLength) : node.valueLength;
    // A node without a value may end right after its key: a one-letter key ends at 6 + 2 + 2 = 10,
    // which aligns to 12, past a length of 10. Without the clamp, nodeEnd - p below would wrap
    // around.
    if (p > nodeEnd)
        p = nodeEnd;
    // For a 16-byte text stored with length 16 instead of 8, valueBytes comes to 32 and is cut
    // back to what the node holds.
    if (p + valueBytes > nodeEnd)
        valueBytes = nodeEnd - p;  // some compilers count text values in bytes
    node.value.assign(d.begin() + p, d.begin() + p + valueBytes);
    p = at + Align4(p + valueBytes - at);
    // Fewer than six bytes left cannot hold a header and are taken as padding.
    while (p + kNodeHeaderSize <= nodeEnd) {
        VersionNode child;
        size_t childEnd = 0;
        if (!ParseNode(d, p, nodeEnd, child, childEnd, depth + 1, error))
            return false;
        node.children.push_back(std::move(child));
        p = at + Align4(childEnd - at);
    }
    return true;
}

// Appends node and its subtree to out. The stored valueLength is ignored and recomputed from
// value, so edits need not maintain it.
void WriteNode(const VersionNode& node, std::vector<uint8_t>& out)
{
    // Kept as an index because out may reallocate while it grows; the header is reserved here and
    // filled in once the size is known.
    size_t at = out.size();
    out.resize(at + kNodeHeaderSize, 0);
    for (char16_t c : node.key) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    out.resize(at + Align4(out.size() - at), 0);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        // This padding falls after the previous child's own length was written, so it counts only
        // towards the parent's length, as ParseNode expects.
        out.resize(at + Align4(out.size() - at), 0);
        WriteNode(child, out);
    }
    Put16(out, at, uint16_t(out.size() - at));
    uint16_t valueLength = node.type == kVersionNodeText ? uint16_t(node.value.size() / 2)
                                                         : uint16_t(node.value.size());
    Put16(out, at + 2, valueLength);
    Put16(out, at + 4, node.type);
}

// Exact match, first hit. The pointer goes stale once node.children grows.
VersionNode* FindChildMutable(VersionNode& node, const std::u16string& key)
{
    for (VersionNode& c : node.children)
        if (c.key == key)
            return &c;
    return nullptr;
}

// Case-insensitive (ASCII) key match, as version texts are looked up.
bool SameKey(const std::u16string& a, const std::u16string& b)
{
    return EqualIgnoringAsciiCase<char16_t>(a, b);
}

// key with a-z in capitals: equal for two keys exactly when SameKey is.
std::u16string FoldKey(std::u16string key)
{
    for (char16_t& c : key)
        c = UpperAscii(c);
    return key;
}

std::vector<uint8_t> TextValue(const std::u16string& text)
{
    std::vector<uint8_t> v;
    for (char16_t c : text) {
        v.push_back(uint8_t(c));
        v.push_back(uint8_t(c >> 8));
    }
    v.push_back(0);
    v.push_back(0);
    return v;
}

// "1.2.3.4" (one to four numbers up to 65535) as the two 32-bit halves.
bool ParseVersionNumbers(const std::string& text, uint32_t& ms, uint32_t& ls)
{
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t count = 0, i = 0;
    while (count < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        uint32_t v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + uint32_t(text[i] - '0');
            // Checked after each digit, so v never passes 655359 and cannot overflow however long
            // the digits run.
            if (v > 0xFFFF)
                return false;
            i++;
        }
        parts[count++] = v;
        if (i == text.size())
            break;
        if (text[i] != '.')
            return false;
        i++;
    }
    if (count != 4 || i != text.size())
        return false;
    ms = (parts[0] << 16) | parts[1];
    ls = (parts[2] << 16) | parts[3];
    return true;
}

// The two halves of a version, ms then ls, at offset of the fixed file
// information.
void PutVersionNumbers(VersionNode& root, size_t offset, uint32_t ms, uint32_t ls)
{
    Put32(root.value, offset, ms);
    Put32(root.value, offset + 4, ls);
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8(text, i);
        // Zero length marks invalid input, and would also leave i standing still.
        if (c.length == 0)
            return std::nullopt;
        if (c.point >= 0x10000) {
            // For U+1F600, above is 0xF600, which gives the pair D83D DE00.
            const char32_t above = c.point - 0x10000;  // a surrogate pair
            out.push_back(char16_t(0xD800 + (above >> 10)));
            out.push_back(char16_t(0xDC00 + (above & 0x3FF)));
        } else {
            out.push_back(char16_t(c.point));
        }
        i += c.length;
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Reverses the split in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra i++ skips the second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::optional<VersionNode> ParseVersionBlock(const std::vector<uint8_t>& data, std::string& error)
{
    VersionNode root;
    size_t end = 0;
    // Bytes of data beyond the root's stored length are ignored.
    if (!ParseNode(data, 0, data.size(), root, end, 0, error))
        return std::nullopt;
    if (root.key != u"VS_VERSION_INFO") {
        error = "version block does not begin with VS_VERSION_INFO";
        return std::nullopt;
    }
    return root;
}

std::vector<uint8_t> WriteVersionBlock(const VersionNode& root)
{
    std::vector<uint8_t> out;
    WriteNode(root, out);
    return out;
}

VersionNode NewVersionBlock()
{
    VersionNode root;
    root.key = u"VS_VERSION_INFO";
    root.type = kVersionNodeBinary;
    // The fields not set below stay zero, among them both version numbers, until PutVersionNumbers
    // fills them.
    root.value.assign(kFixedFileInfoSize, 0);
    Put32(root.value, 0, kFixedFileInfoSignature);
    Put32(root.value, 4, kFixedStrucVersion);
    Put32(root.value, 24, kFileFlagsMask);
    Put32(root.value, 32, kFileOsNtWindows32);
    Put32(root.value, 36, kFileTypeApp);
    return root;
}

std::u16string NodeText(const VersionNode& node)
{
    std::u16string s;
    // Ends at the first NUL or at the end of the value, so a missing terminator is accepted and an
    // odd last byte is dropped.
    for (size_t i = 0; i + 1 < node.value.size(); i += 2) {
        char16_t c = char16_t(node.value[i] | (node.value[i + 1] << 8));
        if (c == 0)
            break;
        s.push_back(c);
    }
    return s;
}



bool SetVersionTexts(VersionNode& root, const VersionTexts& texts,
                     std::string& error)
{
    // Children are added first and found again afterwards, so that no
    // pointer into a vector lives across a growth of that vector.
    if (FindChildMutable(root, u"StringFileInfo") == nullptr) {
        VersionNode n;
        n.key = u"StringFileInfo";
        root.children.insert(root.children.begin(), std::move(n));
    }
    if (FindChildMutable(root, u"StringFileInfo")->children.empty()) {
        VersionNode table;
        table.key = kDefaultTable;
        FindChildMutable(root, u"StringFileInfo")->children.push_back(std::move(table));
        if (FindChildMutable(root, u"VarFileInfo") == nullptr) {
            VersionNode var;
            var.key = u"VarFileInfo";
            VersionNode translation;
            translation.key = u"Translation";
            translation.type = kVersionNodeBinary;
            translation.value.assign(4, 0);
            Put32(translation.value, 0, kDefaultTranslation);
            var.children.push_back(std::move(translation));
            root.children.push_back(std::move(var));
        }
    }
    VersionNode* info = FindChildMutable(root, u"StringFileInfo");
    VersionNode& table = info->children.front();
    // The texts by key, so that each one is found in constant time however
    // many there are (the last of several equal keys, as a search would).
    std::unordered_map<std::u16string, size_t> byKey;
    for (size_t i = 0; i < table.children.size(); i++)
        byKey[FoldKey(table.children[i].key)] = i;
    for (const auto& [key, value] : texts) {
        auto key16 = Utf8ToUtf16(key);
        auto value16 = Utf8ToUtf16(value);
        if (!key16 || !value16) {
            error = "version text " + key + " is not valid UTF-8";
            return false;
        }
        auto [slot, added] = byKey.emplace(FoldKey(*key16), table.children.size());
        if (added) {
            table.children.push_back(VersionNode{});
            table.children.back().key = *key16;
        }
        VersionNode* text = &table.children[slot->second];
        text->type = kVersionNodeText;
        text->value = TextValue(*value16);
        uint32_t ms = 0, ls = 0;
        bool numeric = root.value.size() >= kFixedFileInfoSize && ParseVersionNumbers(value, ms, ls);
        if (numeric && SameKey(*key16, u"FileVersion"))
            PutVersionNumbers(root, kFileVersionOffset, ms, ls);
        else if (numeric && SameKey(*key16, u"ProductVersion"))
            PutVersionNumbers(root, kProductVersionOffset, ms, ls);
    }
    if (WriteVersionBlock(root).size() > 0xFFFF) {
        error = "version texts too long: the version block is limited to 65535 bytes";
        return false;
    }
    return true;
}

bool SetFixedVersionNumbers(VersionNode& root, const std::string& text, bool product)
{
    uint32_t ms = 0, ls = 0;
    // Both checks come before the first write, so false leaves root unchanged.
    if (root.value.size() < kFixedFileInfoSize || !ParseVersionNumbers(text, ms, ls))
        return false;
    PutVersionNumbers(root, kFileVersionOffset, ms, ls);
    if (product)
        PutVersionNumbers(root, kProductVersionOffset, ms, ls);
    return true;
}

bool IsFourPartVersion(const std::string& text)
{
    size_t parts = 0, i = 0;
    while (parts < 4) {
        size_t start = i;
        uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 6)
            value = value * 10 + uint32_t(text[i++] - '0');
        if (i == start || value > 0xFFFF || (i < text.size() && text[i] >= '0' && text[i] <= '9'))
            return false;
        parts++;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            i++;
        }
    }
    return i == text.size();
}

}  // namespace packboot::pe
