// printf-style text output through WriteText.
#include "tools/text/text_out.h"

#include <cstdarg>
#include <string>

namespace packboot {

void PrintText(std::FILE* stream, const char* format, ...)
{
    if (stream == nullptr)
        return;
    char small[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (size_t(length) < sizeof small) {
        va_end(again);
        WriteText(stream, std::string_view(small, size_t(length)));
        return;
    }
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(size_t(length));
    WriteText(stream, text);
}

}  // namespace packboot
