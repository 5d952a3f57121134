#pragma once
// The command line as UTF-8 strings on every platform: Windows hands a
// program's narrow argv over in its code page, so it is read wide there.

#include <string>
#include <vector>

namespace korvalest::plugins::cli {

std::vector<std::string> utf8Arguments(int argc, char** argv);

} // namespace korvalest::plugins::cli
