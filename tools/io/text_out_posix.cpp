// Text output on Linux: the bytes as they are; the terminal reads them in
// its locale's encoding.
#include "tools/text/text_out.h"

namespace packboot {

void WriteText(std::FILE* stream, std::string_view text)
{
    if (stream == nullptr)
        return;
    std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace packboot
