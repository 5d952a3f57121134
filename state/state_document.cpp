#include "state/state_document.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "state/utf8_path.h"

namespace korvalest::plugins {
namespace {

using json = nlohmann::json;

// A member read as an integer: absent counts as 0, a float is truncated, and
// anything that is not a number (or does not fit) is refused.
std::optional<int64_t> integerMember(const json& doc, const char* key)
{
    const auto it = doc.find(key);
    if (it == doc.end())
        return 0;
    if (it->is_number_unsigned()) {
        const uint64_t v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (it->is_number_integer())
        return it->get<int64_t>();
    if (it->is_number_float()) {
        // Range first: converting a double beyond int64 is undefined.
        const double v = it->get<double>();
        if (!(v > -9.0e18 && v < 9.0e18))
            return std::nullopt;
        return static_cast<int64_t>(v);
    }
    return std::nullopt;
}

} // namespace

std::string buildStateDocument(int32_t kind, std::wstring_view path, const StateValues& values)
{
    std::optional<std::string> utf8 = wideToUtf8(path);
    if (!utf8)
        throw std::runtime_error("Path has no UTF-8 form");
    std::replace(utf8->begin(), utf8->end(), '\\', '/');

    json parameters = json::array();
    parameters.get_ref<json::array_t&>().reserve(kStateValueCount);
    for (double v : values) {
        // JSON has no NaN or infinity; the library would write null.
        if (!std::isfinite(v))
            throw std::runtime_error("Parameter value is not finite");
        parameters.push_back(v);
    }
    parameters[kStateSlotPlayRecord] = 0;

    json doc = json::object();
    doc["schema"] = kStateSchema;
    doc["kind"] = kind;
    doc["path"] = std::move(*utf8);
    doc["parameters"] = std::move(parameters);
    // Compact, UTF-8 as it is; text that is not UTF-8 raises.
    return doc.dump();
}

std::optional<StateContent> parseStateDocument(std::string_view text, int32_t kind)
{
    // Strict: one value, no comments; malformed UTF-8 in strings fails too.
    const json doc = json::parse(text.begin(), text.end(), nullptr, false, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;

    const std::optional<int64_t> schema = integerMember(doc, "schema");
    const std::optional<int64_t> docKind = integerMember(doc, "kind");
    if (!schema || *schema != kStateSchema || !docKind || *docKind != kind)
        return std::nullopt;

    StateContent content;
    const auto parameters = doc.find("parameters");
    if (parameters == doc.end() || !parameters->is_array() || parameters->size() != kStateValueCount)
        return std::nullopt;
    for (size_t i = 0; i < kStateValueCount; ++i) {
        const json& element = (*parameters)[i];
        if (!element.is_number())
            return std::nullopt;
        const double v = element.get<double>();
        if (!std::isfinite(v) || v < 0.0 || v > 1.0)
            return std::nullopt;
        content.values[i] = v;
    }

    const auto path = doc.find("path");
    if (path != doc.end()) {
        if (!path->is_string())
            return std::nullopt;
        std::optional<std::wstring> wide = utf8ToWide(path->get_ref<const std::string&>());
        // No file name holds U+0000, and the file system would cut the path there.
        if (!wide || wide->size() > kStatePathMaxLength || wide->find(L'\0') != std::wstring::npos)
            return std::nullopt;
        content.path = std::move(*wide);
    }
    return content;
}

} // namespace korvalest::plugins
