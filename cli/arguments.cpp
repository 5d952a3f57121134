/*
 * Produces the command line as UTF-8 strings. On Windows it reparses the wide command line and
 * converts each argument, and uses the narrow argv only if that parse fails. Elsewhere argv is
 * copied as it stands.
 */
#include "arguments.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace korvalest::plugins::cli {

std::vector<std::string> utf8Arguments(int argc, char** argv)
{
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        std::vector<std::string> args;
        for (int i = 0; i < count; ++i) {
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string arg(bytes > 0 ? static_cast<size_t>(bytes) : 1u, '\0');
            if (bytes > 0)
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), bytes, nullptr, nullptr);
            // The size reported for length -1 counts the terminating null, so dropping the last
            // byte leaves the bare text; a failed conversion yields an empty argument.
            arg.resize(arg.size() - 1); // the terminator
            args.push_back(std::move(arg));
        }
        LocalFree(wide);
        return args;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace korvalest::plugins::cli
