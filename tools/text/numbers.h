// Numbers read from the command line and from resource names, each
// overflow-checked: a value that does not fit is refused, never wrapped.
#pragma once

#include <cstdint>
#include <string_view>

namespace packboot {

// Decimal (or 0x hexadecimal) unsigned 32-bit number.
bool ParseU32(std::string_view text, uint32_t& value);

// "512M", "2G", "1048576": a byte count with an optional K, M or G (binary
// multiples).
bool ParseByteCount(std::string_view text, uint64_t& bytes);

}  // namespace packboot
