#include "tools/inspect/stored_names.h"

#include <cstdio>

#include "tools/text/numbers.h"
#include "tools/text/ascii_case.h"

namespace packboot {

std::string StoredPayloadType()
{
    return UpperAscii(std::string(PayloadType));
}

std::string StoredPayloadName(size_t row)
{
    return UpperAscii(std::string(PayloadNames[row].resourceName));
}

std::string PackResourceName(uint32_t number)
{
    char text[32];
    std::snprintf(text, sizeof text, PackNameFormat, long(number));
    return UpperAscii(std::string(text));
}

std::string PackFileName(uint32_t number)
{
    char text[32];
    std::snprintf(text, sizeof text, PackFileFormat, "", long(number));
    return text;
}

uint32_t PackNumber(const std::string& upperName)
{
    const size_t prefix = size_t(FormatPrefixLength(PackNameFormat));
    const std::string stored = UpperAscii(std::string(PackNameFormat, prefix));
    // The length tests run first, so a digit exists at prefix; eight hexadecimal digits are the
    // most 32 bits can hold. PACK0 gives 0 just as PACK01 does, so 0 cannot stand for a pack.
    if (upperName.size() <= prefix || upperName.size() > prefix + 8 ||
        upperName.compare(0, prefix, stored) != 0 || upperName[prefix] == '0')
        return 0;
    uint32_t n = 0;
    // The stored digits carry no base, so 0x is put in front: 1A becomes 0x1A, which is 26.
    return ParseU32("0x" + upperName.substr(prefix), n) ? n : 0;
}

}  // namespace packboot
