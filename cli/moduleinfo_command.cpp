/*
 * Builds a bundle's moduleinfo.json from what its loaded module's factory reports, and then prints
 * it, writes it into the bundle or checks the bundle's copy against it. moduleInfoOf makes the
 * document: it loads the module, reads the factory record and each class record through
 * IPluginFactory2, and adds the snapshot PNGs found on disk. writeModuleInfo and checkModuleInfo
 * both start from that document, so the file that is written and the answer a file is checked
 * against are the same. runModuleInfo maps the command line onto these and lets every failure
 * leave as an exception.
 */
#include "moduleinfo_command.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "module_loader.h"
#include "pluginterfaces/base/funknown.h"

namespace korvalest::plugins::cli {

using namespace Steinberg;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// The 32 hex digits hosts use for a class ID, the FUID's four words in turn:
// the same text on every platform whatever the byte order of the TUID.
std::string cidText(const TUID cid)
{
    // The buffer holds the 32 hex digits toString writes plus the terminating NUL.
    char text[33]{};
    FUID::fromTUID(cid).toString(text);
    return text;
}

// Splits the sub-category text at each '|' and keeps empty pieces: "Fx|EQ" gives ["Fx","EQ"] and
// "Fx|" gives ["Fx",""], while empty text gives an empty list, not one empty string.
std::vector<std::string> splitSubCategories(const std::string& text)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= text.size() && !text.empty()) {
        const auto bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return parts;
}

// "<CID>_snapshot.png" is scale 1; "<CID>_snapshot_<F>x.png" is scale F.
ordered_json snapshotsOf(const fs::path& bundle, const std::string& cid)
{
    std::vector<std::pair<double, std::string>> found;
    const fs::path dir = bundle / "Contents" / "Resources" / "Snapshots";
    std::error_code ec;
    // A missing or unreadable Snapshots folder sets ec, so the loop ends and the class gets an
    // empty list instead of an error; increment(ec) stops it the same way on a failure partway
    // through.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string stem = cid + "_snapshot";
        // The name must start with the CID's stem and end in .png, and the size test keeps the
        // stem and the extension from overlapping.
        if (name.rfind(stem, 0) != 0 || name.size() < stem.size() + 4 || name.substr(name.size() - 4) != ".png")
            continue;
        // rest is what lies between stem and extension: empty for "<CID>_snapshot.png", "_2x" for
        // "<CID>_snapshot_2x.png".
        const std::string rest = name.substr(stem.size(), name.size() - stem.size() - 4);
        double scale = 1.0;
        if (!rest.empty()) {
            if (rest.front() != '_' || rest.back() != 'x')
                continue;
            try {
                size_t used = 0;
                // Only the text between '_' and 'x' is parsed, and all of it must be used: "_1.5x"
                // gives 1.5, "_2ax" is skipped, and a zero or negative factor is skipped too.
                scale = std::stod(rest.substr(1, rest.size() - 2), &used);
                if (used != rest.size() - 2 || !(scale > 0))
                    continue;
            } catch (const std::exception&) {
                continue;
            }
        }
        // The path is relative to the bundle, which is how checkModuleInfo resolves it.
        found.emplace_back(scale, "Contents/Resources/Snapshots/" + name);
    }
    // Sorting the pairs orders the list by scale, then by path, so the document does not depend on
    // the order the directory yields.
    std::sort(found.begin(), found.end());
    ordered_json list = ordered_json::array();
    for (const auto& [scale, path] : found)
        list.push_back({{"Scale Factor", scale}, {"Path", path}});
    return list;
}

// The path of the first difference between two documents, with both values.
bool firstDifference(const nlohmann::json& file, const nlohmann::json& factory, const std::string& path,
                     std::string& where)
{
    // For objects, every key of the factory's answer is checked first, in its order, then any key
    // found only in the file; the first hit is reported and the walk stops.
    if (file.is_object() && factory.is_object()) {
        for (const auto& [key, value] : factory.items()) {
            const std::string sub = path.empty() ? key : path + "." + key;
            if (!file.contains(key)) {
                where = sub + " is missing";
                return true;
            }
            if (firstDifference(file.at(key), value, sub, where))
                return true;
        }
        for (const auto& [key, value] : file.items())
            if (!factory.contains(key)) {
                where = (path.empty() ? key : path + "." + key) + " is not in the factory's answer";
                return true;
            }
        return false;
    }
    // Arrays are compared element by element only when their lengths agree. Arrays of different
    // lengths, or values of different types, fall to the plain comparison below and are reported
    // whole, e.g. "Classes[0].Sub Categories is ["Fx"], the factory says ["Fx","EQ"]".
    if (file.is_array() && factory.is_array() && file.size() == factory.size()) {
        for (size_t i = 0; i < file.size(); ++i)
            if (firstDifference(file[i], factory[i], path + "[" + std::to_string(i) + "]", where))
                return true;
        return false;
    }
    if (file == factory)
        return false;
    where = path + " is " + file.dump() + ", the factory says " + factory.dump();
    return true;
}

// The argument's bytes are taken as UTF-8, not in the narrow locale encoding, so a non-ASCII
// bundle name keeps its characters.
fs::path pathArgument(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

fs::path moduleInfoPath(const fs::path& bundle)
{
    return bundle / "Contents" / "Resources" / "moduleinfo.json";
}

ordered_json moduleInfoOf(const fs::path& bundle)
{
    auto module = testhost::LoadedModule::load(bundle);
    IPluginFactory* factory = module->factory();

    PFactoryInfo fi{};
    // The factory record is required: it fills "Factory Info", and its vendor stands in for
    // classes that name none.
    if (factory->getFactoryInfo(&fi) != kResultOk)
        throw std::runtime_error("the factory of " + bundle.string() + " gives no factory information");
    // getClassInfo2 supplies the sub-categories, version and SDK version used below, so a factory
    // without IPluginFactory2 is refused rather than listed with gaps.
    FUnknownPtr<IPluginFactory2> factory2(factory);
    if (!factory2)
        throw std::runtime_error("the factory of " + bundle.string() + " has no IPluginFactory2");

    ordered_json classes = ordered_json::array();
    std::string moduleVersion;
    const int32 count = factory->countClasses();
    for (int32 c = 0; c < count; ++c) {
        PClassInfo2 ci{};
        if (factory2->getClassInfo2(c, &ci) != kResultOk)
            throw std::runtime_error("the factory of " + bundle.string() + " gives no class record for index "
                                     + std::to_string(c));
        const std::string cid = cidText(ci.cid);
        // A host gives a class that names no vendor its factory's vendor, and
        // compares this file's class records with what it read.
        const char* vendor = ci.vendor[0] != '\0' ? ci.vendor : fi.vendor;
        // The module's Version is the first non-empty class version in index order: a class with
        // an empty version leaves it for the next class.
        if (moduleVersion.empty())
            moduleVersion = ci.version;
        classes.push_back({{"CID", cid},
                           {"Category", ci.category},
                           {"Name", ci.name},
                           {"Vendor", vendor},
                           {"Version", ci.version},
                           {"SDKVersion", ci.sdkVersion},
                           {"Sub Categories", splitSubCategories(ci.subCategories)},
                           {"Class Flags", ci.classFlags},
                           {"Cardinality", ci.cardinality},
                           {"Snapshots", snapshotsOf(bundle, cid)}});
    }

    // The bundle's name is the module's; its version is its classes' version.
    std::string name = bundle.filename().string();
    // A bundle given with a trailing separator has an empty filename, so the name comes from its
    // parent: "Foo.vst3/" gives "Foo.vst3", then "Foo".
    if (name.empty())
        name = bundle.parent_path().filename().string();
    // The suffix is cut only when something remains before it, so a bundle named just ".vst3"
    // keeps its name.
    if (name.size() > 5 && name.substr(name.size() - 5) == ".vst3")
        name.resize(name.size() - 5);

    // "Compatibility" is always written as an empty list.
    return {{"Name", name},
            {"Version", moduleVersion},
            {"Factory Info",
             {{"Vendor", fi.vendor},
              {"URL", fi.url},
              {"E-Mail", fi.email},
              {"Flags",
               {{"Unicode", (fi.flags & PFactoryInfo::kUnicode) != 0},
                {"Classes Discardable", (fi.flags & PFactoryInfo::kClassesDiscardable) != 0},
                {"Component Non Discardable", (fi.flags & PFactoryInfo::kComponentNonDiscardable) != 0}}}}},
            {"Compatibility", ordered_json::array()},
            {"Classes", classes}};
}

void writeModuleInfo(const fs::path& bundle)
{
    // Two-space indentation with a final newline is the exact text written.
    const std::string text = moduleInfoOf(bundle).dump(2) + "\n";
    const fs::path target = moduleInfoPath(bundle);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        throw std::runtime_error("cannot create " + target.parent_path().string() + ": " + ec.message());
    // The text goes to moduleinfo.json.new beside the target and is renamed over it, so a failed
    // write leaves any existing file as it was.
    const fs::path temporary = target.parent_path() / "moduleinfo.json.new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // The stream is tested after close so that a failure while flushing is also caught.
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        // A failed rename deletes the temporary file before the error is reported.
        fs::remove(temporary, ec);
        throw std::runtime_error("cannot replace " + target.string());
    }
}

// Parses the file as plain JSON and walks it against a freshly built answer. firstDifference looks
// keys up by name, so key order in the file does not matter, but values, array lengths and element
// order do.
void checkModuleInfo(const fs::path& bundle)
{
    const nlohmann::json expected = moduleInfoOf(bundle);
    const fs::path file = moduleInfoPath(bundle);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("no moduleinfo.json in " + bundle.string());
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("cannot parse " + file.string() + ": " + e.what());
    }
    std::string where;
    if (firstDifference(parsed, expected, "", where))
        throw std::runtime_error(file.string() + " does not match its factory: " + where);
    // Beyond matching, each class must list at least one snapshot, and each listed Path, taken
    // relative to the bundle, must be a regular file.
    for (const auto& cls : parsed["Classes"]) {
        if (cls["Snapshots"].empty())
            throw std::runtime_error(file.string() + " lists no snapshot of " + cls["Name"].get<std::string>());
        for (const auto& snapshot : cls["Snapshots"])
            if (!fs::is_regular_file(bundle / pathArgument(snapshot["Path"].get<std::string>())))
                throw std::runtime_error(file.string() + " names a missing snapshot " + snapshot["Path"].get<std::string>());
    }
}

int runModuleInfo(const std::vector<std::string>& arguments, std::ostream& out)
{
    // One argument that does not start with "--" prints the document. "--write" or "--check"
    // followed by bundles handles each bundle in turn, and the first failure throws, so later
    // bundles are not reached; anything else throws std::invalid_argument.
    if (arguments.size() == 1 && arguments[0].rfind("--", 0) != 0) {
        out << moduleInfoOf(pathArgument(arguments[0])).dump(2) << '\n';
        return 0;
    }
    if (arguments.size() >= 2 && (arguments[0] == "--write" || arguments[0] == "--check")) {
        const bool write = arguments[0] == "--write";
        for (size_t i = 1; i < arguments.size(); ++i) {
            const fs::path bundle = pathArgument(arguments[i]);
            if (write)
                writeModuleInfo(bundle);
            else
                checkModuleInfo(bundle);
            out << (write ? "Wrote " : "Matches its factory: ") << moduleInfoPath(bundle).string() << '\n';
        }
        return 0;
    }
    throw std::invalid_argument("moduleinfo needs a bundle, or --write or --check and bundles");
}

} // namespace korvalest::plugins::cli
