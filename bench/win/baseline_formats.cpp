// The decoder and CRC-32 of the baseline commit (bench/win/CMakeLists.txt
// takes them from git into the build tree), renamed so that they link
// beside today's: BaselineDecodeStream, BaselineBuildCrc32Table and
// BaselineCrc32. Built with the bootstrap's flags, as today's are.
#define DecodeStreamStatus BaselineDecodeStreamStatus
#define DecodeStream BaselineDecodeStream
#define StreamChecksum BaselineStreamChecksum
#define StreamStatus BaselineStreamStatus
#define BitReader BaselineBitReader
#define BuildCrc32Table BaselineBuildCrc32Table
#define Crc32Table BaselineCrc32Table
#define Crc32 BaselineCrc32

#include "stream_decoder.cpp"  // the baseline's, in the build tree
#include "crc32.cpp"
