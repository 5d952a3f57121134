// korvalest-host: loads Korvalest bundles as a host would: reports on a
// bundle, or records a take with a PLAYER driving a RECORDER; repairs a take
// left by a killed host.

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "arguments.h"
#include "info_command.h"
#include "korvalest_version.h"
#include "moduleinfo_command.h"
#include "repair_command.h"
#ifdef KORVALEST_SNAPSHOT
#include "snapshot_command.h"
#endif
#include "take_command.h"
#include "test_signal.h"

namespace {

// Prints every accepted form to stderr and returns 2. main passes this code on for unknown
// commands, wrong argument counts and options rejected by a parser, keeping it apart from 1 for
// failures while running.
int usage()
{
    std::cerr << "usage: korvalest-host --version\n"
              << "usage: korvalest-host info <bundle.vst3>...\n"
              << korvalest::plugins::cli::kModuleInfoUsage
              << "usage: korvalest-host test-signal <file.wav>   (writes the default input of take)\n"
              << korvalest::plugins::cli::kTakeUsage
              << korvalest::plugins::cli::kRepairUsage
#ifdef KORVALEST_SNAPSHOT
              << korvalest::plugins::cli::kSnapshotUsage
#endif
        ;
    return 2;
}

// Where take finds the modules unless told: beside this program's folder in a
// build tree, beside the program in an unpacked zip or tarball, and the
// system's VST 3 folder for the installed Debian package or Windows installer.
std::filesystem::path defaultBundleFolder(const char* argv0)
{
    namespace fs = std::filesystem;
    // For "/opt/k/bin/korvalest-host" this is "/opt/k/bin", giving the candidates "/opt/k/bundles"
    // and "/opt/k/bin". For a bare name it is empty, so "." stands in for the second candidate and
    // the first becomes a relative "bundles".
    const fs::path program = fs::path(argv0).parent_path();
    std::vector<fs::path> candidates{program.parent_path() / "bundles", program.empty() ? fs::path(".") : program};
#ifdef _WIN32
    if (const wchar_t* common = _wgetenv(L"CommonProgramFiles"))
        candidates.emplace_back(fs::path(common) / "VST3");
#else
    candidates.emplace_back("/usr/lib/vst3");
#endif
    // The error_code keeps is_directory from throwing on unreadable paths. A folder qualifies only
    // if it holds KorvalestPlayer.vst3 as a directory, and the first match in candidate order
    // wins.
    std::error_code ec;
    for (const auto& folder : candidates)
        if (fs::is_directory(folder / "KorvalestPlayer.vst3", ec))
            return folder;
    // With no match the build-tree guess is returned unchecked, so a missing folder surfaces later
    // when take loads from it.
    return candidates.front();
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args = korvalest::plugins::cli::utf8Arguments(argc, argv);
    // args[0] is the program itself, so fewer than two entries means no command was given.
    if (args.size() < 2)
        return usage();
    const std::string& command = args[1];
    // --version is accepted only on its own; any extra argument falls through to usage at the end.
    if (command == "--version" && args.size() == 2) {
        std::cout << "korvalest-host " << KORVALEST_VERSION_STRING << '\n';
        return 0;
    }
    try {
        // Paths are built from the UTF-8 bytes as a u8string, so non-ASCII names are not
        // reinterpreted in a narrow code page.
        if (command == "info" && args.size() >= 3) {
            for (size_t i = 2; i < args.size(); ++i)
                korvalest::plugins::cli::printModuleInfo(std::filesystem::path(std::u8string(args[i].begin(), args[i].end())),
                                                         std::cout);
            return 0;
        }
        // invalid_argument from an option parser counts as a command-line error and exits 2
        // through usage; any other exception reaches the outer handler and exits 1.
        if (command == "moduleinfo") {
            try {
                return korvalest::plugins::cli::runModuleInfo(std::vector<std::string>(args.begin() + 2, args.end()),
                                                              std::cout);
            } catch (const std::invalid_argument& e) {
                std::cerr << "korvalest-host: " << e.what() << '\n';
                return usage();
            }
        }
        // repair returns runRepair's own exit code instead of 0.
        if (command == "repair" && args.size() >= 3)
            return korvalest::plugins::cli::runRepair(std::vector<std::string>(args.begin() + 2, args.end()),
                                                      std::cout, std::cerr);
        if (command == "test-signal" && args.size() == 3) {
            korvalest::plugins::cli::writeTestSignal(std::filesystem::path(std::u8string(args[2].begin(), args[2].end())));
            return 0;
        }
#ifdef KORVALEST_SNAPSHOT
        if (command == "snapshot") {
            korvalest::plugins::cli::SnapshotOptions options;
            try {
                options = korvalest::plugins::cli::parseSnapshotOptions(
                    std::vector<std::string>(args.begin() + 2, args.end()));
            } catch (const std::invalid_argument& e) {
                std::cerr << "korvalest-host: " << e.what() << '\n';
                return usage();
            }
            korvalest::plugins::cli::runSnapshot(options);
            return 0;
        }
#endif
        if (command == "take") {
            // The default folder is taken from the narrow argv[0], not from the UTF-8 arguments.
            const std::filesystem::path bundles = defaultBundleFolder(argv[0]);
            korvalest::plugins::cli::TakeOptions options;
            try {
                options = korvalest::plugins::cli::parseTakeOptions(
                    std::vector<std::string>(args.begin() + 2, args.end()), bundles);
            } catch (const std::invalid_argument& e) {
                std::cerr << "korvalest-host: " << e.what() << '\n';
                return usage();
            }
            korvalest::plugins::cli::runTake(options, std::cout);
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "korvalest-host: " << e.what() << '\n';
        return 1;
    }
    // Reached by unknown commands and by known ones with the wrong number of arguments.
    return usage();
}
