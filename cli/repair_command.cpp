/*
 * Runs the WAV repair over each named file and reports one line per file: on out when the repair
 * succeeds, on err when it fails.
 */
#include "repair_command.h"

#include <exception>
#include <filesystem>
#include <ostream>

#include "audiofile/wav_repair.h"

namespace korvalest::plugins::cli {

const char* const kRepairUsage = "usage: korvalest-host repair <file.wav>...   (counts every whole frame on disk)\n";

int runRepair(const std::vector<std::string>& files, std::ostream& out, std::ostream& err)
{
    int status = 0;
    // A failure on one file does not stop the rest; it only sets the exit status to 1.
    for (const std::string& name : files) {
        const std::filesystem::path path(std::u8string(name.begin(), name.end()));
        try {
            const WavRepairResult result = repairWavFile(path);
            out << name << ": " << (result.changed ? "repaired: " : "") << result.report << '\n';
        } catch (const WavRepairRefusal& e) {
            err << "korvalest-host: " << name << ": " << e.what() << '\n';
            status = 1;
        } catch (const std::filesystem::filesystem_error& e) {
            err << "korvalest-host: " << name << ": " << e.code().message() << "; nothing changed\n";
            status = 1;
        } catch (const std::exception& e) {
            err << "korvalest-host: " << name << ": " << e.what() << '\n';
            status = 1;
        }
    }
    return status;
}

} // namespace korvalest::plugins::cli
