// The reason for a failed Windows file call, as one line of text: the
// common codes worded as the Linux tool words them (strerror), so that
// messages read the same on both systems; any other code in the system's
// own words, or "Windows error N" when it has none.
#pragma once

#include <windows.h>

#include <string>

namespace packboot {

std::string WindowsErrorReason(DWORD code);

}  // namespace packboot
