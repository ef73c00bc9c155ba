// Placeholder until the decoder lands.
#include "stream_decoder.h"
uint32_t DecodeStream(const uint8_t*, uint32_t, uint8_t*, uint32_t) { return 0; }
uint32_t StreamChecksum(const uint8_t*, uint32_t) { return 0; }
