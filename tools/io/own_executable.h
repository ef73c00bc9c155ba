// The running program's own file, and the stub a build uses when none is
// named, found from it.
#pragma once

#include <string>

namespace packboot {

// The running program's own file, "" when the system does not say.
std::string OwnExecutablePath();

// The stub a build uses when none is named: bootstrap-stub.exe beside the
// executable (a build folder, the Windows zip) or in ../share/packboot/
// from it (an installed prefix, wherever it was moved). "" when neither.
inline constexpr char kStubName[] = "bootstrap-stub.exe";
std::string FindInstalledStub(const std::string& executable);

}  // namespace packboot
