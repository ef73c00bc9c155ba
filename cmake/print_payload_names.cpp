// Prints the payload contract of payload/payload_names.h as CMake settings,
// for the build rules that write resource scripts of test bootstraps
// (bootstrap/CMakeLists.txt compiles and runs it with the build machine's
// compiler when the tree is configured). Names are printed as a resource
// table stores them: in capitals.
#include <cctype>
#include <cstdio>
#include <string>

#include "payload/payload_names.h"

namespace {

std::string Upper(const char* text, size_t length)
{
    std::string s(text, length);
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(const char* text) { return Upper(text, std::char_traits<char>::length(text)); }

}  // namespace

int main()
{
    std::printf("set(PACKBOOT_PAYLOAD_TYPE %s)\n", Upper(PayloadType).c_str());
    std::string named;
    for (const PayloadName& row : PayloadNames)
        named += (named.empty() ? "" : ";") + Upper(row.resourceName);
    std::printf("set(PACKBOOT_NAMED_PAYLOADS \"%s\")\n", named.c_str());
    std::printf("set(PACKBOOT_PACK_PREFIX %s)\n",
                Upper(PackNameFormat, size_t(FormatPrefixLength(PackNameFormat))).c_str());
    std::printf("set(PACKBOOT_RUN_MODE_NAME %s)\n", Upper(RunModeName).c_str());
    std::printf("set(PACKBOOT_RUN_MODE_TYPE %u)\n", RunModeType);
    std::printf("set(PACKBOOT_PASS_THROUGH_TEXT \"%s\")\n", PassThroughModeText);
    return 0;
}
