#pragma once
// korvalest-host repair: a take left by a killed host, counted to every whole
// frame on disk, in place.

#include <iosfwd>
#include <string>
#include <vector>

namespace korvalest::plugins::cli {

// Repairs each file in turn and says what it changed, or why nothing. A file
// that is refused or cannot be read gets one line on err; the result is then 1.
int runRepair(const std::vector<std::string>& files, std::ostream& out, std::ostream& err);

extern const char* const kRepairUsage;

} // namespace korvalest::plugins::cli
