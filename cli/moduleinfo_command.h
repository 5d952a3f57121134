#pragma once
// korvalest-host moduleinfo: the bundle's Contents/Resources/moduleinfo.json,
// the file hosts read to list a plug-in without loading it, made from what
// the module's own factory answers through the ABI so that it cannot drift.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvalest::plugins::cli {

inline constexpr char kModuleInfoUsage[]
    = "usage: korvalest-host moduleinfo <bundle.vst3>            (prints the bundle's moduleinfo.json)\n"
      "       korvalest-host moduleinfo --write <bundle.vst3>...  (writes it into each bundle)\n"
      "       korvalest-host moduleinfo --check <bundle.vst3>...  (compares each bundle's file with its factory)\n";

// The document of a bundle: loads its module, asks the factory, and lists the
// snapshots present in Contents/Resources/Snapshots. Throws std::runtime_error
// with a one-line reason.
nlohmann::ordered_json moduleInfoOf(const std::filesystem::path& bundle);

// Where a bundle keeps the file.
std::filesystem::path moduleInfoPath(const std::filesystem::path& bundle);

// Replaces the bundle's file with the document (written beside it, then renamed).
void writeModuleInfo(const std::filesystem::path& bundle);

// Throws std::runtime_error naming the first field where the bundle's file,
// parsed as strict JSON, differs from what its factory answers.
void checkModuleInfo(const std::filesystem::path& bundle);

// The command; returns the exit status. Failures throw (one line, status 1).
int runModuleInfo(const std::vector<std::string>& arguments, std::ostream& out);

} // namespace korvalest::plugins::cli
