// The format's worked example: a 26-byte "JC" stream (decoded length 19,
// checksum 0x81208A8B, four words) and the 19 bytes it decodes to. Its
// tokens: a literal-mode change to width 7 with base 0x60, three literals,
// a short match of distance 3 and length 5, a near copy from distance 1,
// the zero byte, a distance re-use of length 3, a long match of distance 9
// and length 2 + 4, and the end mark, whose last bits lie in the fourth
// word. Test code only.
#pragma once

#include <cstdint>
#include <vector>

namespace packboot::test {

inline const std::vector<uint8_t> WorkedStream = {
    0x4A, 0x43, 0x13, 0x00, 0x00, 0x00, 0x8B, 0x8A, 0x20, 0x81, 0xC1, 0x40, 0x30,
    0x20, 0x22, 0x79, 0x80, 0x41, 0x00, 0x48, 0x30, 0x29, 0x00, 0x00, 0x00, 0x00};

inline const std::vector<uint8_t> WorkedOutput = {0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61,
                                                  0x62, 0x62, 0x00, 0x62, 0x62, 0x00, 0x62,
                                                  0x63, 0x61, 0x62, 0x62, 0x00};

}  // namespace packboot::test
