// The version texts a build writes, planned from the publisher's KEY=VALUE
// texts before anything is read: repeated keys, keys Explorer does not
// show, version texts that are not four numbers. Platform-free.
#pragma once

#include <string>
#include <vector>

#include "tools/pe/version_block.h"

namespace packboot {

// The texts a build writes for the publisher's KEY=VALUE texts, in their
// order: a key given twice keeps its last value (and warns), ProductVersion
// is taken from FileVersion when only that is given. warnings gets one line
// per repeated key, per FileVersion or ProductVersion that is not four
// numbers (its text is set; the fixed numbers stay as they were), and per
// key that misses a standard one by its case, one letter or two
// neighbours swapped ("Productname", "ProdcutName": Explorer shows only the
// standard keys).
// numbersGiven: the fixed numbers are set on their own (--file-version),
// so a FileVersion or ProductVersion text need not be four numbers.
// origins: where each text of given comes from, in its order ("setup.toml
// line 7" for a project file's, "" or none for the command line's); a
// hint then names the text's place and spelling there.
VersionTexts PlanVersionTexts(const VersionTexts& given, std::vector<std::string>& warnings,
                              bool numbersGiven = false, const std::vector<std::string>& origins = {});

}  // namespace packboot
