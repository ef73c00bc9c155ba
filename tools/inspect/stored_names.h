// The payload contract (payload/payload_names.h) as the tool meets it in a
// resource table: names stored in capitals, the numbered packs' resource
// and file names, and the way back from a stored name to a pack number.
// build writes these names; list, verify and extract look them up.
#pragma once

#include <cstdint>
#include <string>

#include "payload/payload_names.h"

namespace packboot {

// The payload type as a resource table stores it: "MYRES".
std::string StoredPayloadType();

// The resource name of a named payload's row as stored: "LOGO".
std::string StoredPayloadName(size_t row);

// Pack number's resource name as stored, "PACK1A" for 26; its file name,
// "26".
std::string PackResourceName(uint32_t number);
std::string PackFileName(uint32_t number);

// "PACK1A" -> 26, as the bootstrap names its packs (upper-case
// hexadecimal, no leading zero); 0 for any other name.
uint32_t PackNumber(const std::string& upperName);

}  // namespace packboot
