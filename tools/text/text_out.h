// The one way text output of the tool reaches stdout and stderr. The text
// is already made printable (see Printable); WriteText only chooses how it
// is written: to a Windows console as wide characters, so that a name
// such as "Müller" shows as itself whatever the console's code page,
// and everywhere else (a file, a pipe, a Unix terminal) as its bytes.
#pragma once

#include <cstdio>
#include <string_view>

namespace packboot {

// Writes text (UTF-8) to stream; nothing when stream is null (a report
// that -q silences).
void WriteText(std::FILE* stream, std::string_view text);

// printf-style formatting, then WriteText; nothing when stream is null.
// On mingw the formats are checked as its C99 printf reads them (%zu,
// %llu), which is what formats them, not as msvcrt's.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void PrintText(std::FILE* stream, const char* format, ...);

}  // namespace packboot
