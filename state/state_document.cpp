#include "state/state_document.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "state/utf8_path.h"

// Neither direction builds a JSON tree: the library's tree allocates while it
// is destroyed, so a failed allocation there would end the host's process.
// Text is written from scalar values and read through the event parser.

namespace korvalest::plugins {
namespace {

using json = nlohmann::json;

// One number as the document holds it, before it is read as an integer.
struct NumberMember {
    enum class Type { Absent, Signed, Unsigned, Float, Other } type = Type::Absent;
    int64_t signedValue = 0;
    uint64_t unsignedValue = 0;
    double floatValue = 0.0;

    // Absent counts as 0, a float is truncated, anything that is not a number
    // (or does not fit) is refused.
    std::optional<int64_t> asInteger() const
    {
        switch (type) {
        case Type::Absent: return 0;
        case Type::Signed: return signedValue;
        case Type::Unsigned:
            if (unsignedValue > static_cast<uint64_t>(INT64_MAX))
                return std::nullopt;
            return static_cast<int64_t>(unsignedValue);
        case Type::Float:
            // Range first: converting a double beyond int64 is undefined.
            if (!(floatValue > -9.0e18 && floatValue < 9.0e18))
                return std::nullopt;
            return static_cast<int64_t>(floatValue);
        case Type::Other: break;
        }
        return std::nullopt;
    }
};

// Collects the members of the top-level object. A repeated key counts with its
// last value, as in a tree; members of other names are skipped whole.
class DocumentReader {
public:
    bool null() { return scalar(NumberMember::Type::Other); }
    bool boolean(bool) { return scalar(NumberMember::Type::Other); }
    bool number_integer(json::number_integer_t v)
    {
        NumberMember n{NumberMember::Type::Signed, v};
        return number(n, static_cast<double>(v));
    }
    bool number_unsigned(json::number_unsigned_t v)
    {
        NumberMember n{NumberMember::Type::Unsigned, 0, v};
        return number(n, static_cast<double>(v));
    }
    bool number_float(json::number_float_t v, const json::string_t&)
    {
        NumberMember n{NumberMember::Type::Float, 0, 0, v};
        return number(n, v);
    }
    bool string(json::string_t& text)
    {
        if (depth == 1 && member == Member::Path) {
            path = std::move(text);
            pathValid = true;
            return true;
        }
        return scalar(NumberMember::Type::Other);
    }
    bool binary(json::binary_t&) { return false; }
    bool key(json::string_t& name)
    {
        if (depth != 1)
            return true;
        member = name == "schema" ? Member::Schema
            : name == "kind"      ? Member::Kind
            : name == "path"      ? Member::Path
            : name == "parameters" ? Member::Parameters
                                  : Member::Other;
        switch (member) {
        case Member::Schema: schema = {}; break;
        case Member::Kind: kind = {}; break;
        case Member::Path:
            path.clear();
            pathPresent = true;
            pathValid = false;
            break;
        case Member::Parameters:
            parametersPresent = true;
            parametersValid = false;
            count = 0;
            break;
        case Member::Other: break;
        }
        return true;
    }
    bool start_object(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(true); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool isObject = false;
    NumberMember schema;
    NumberMember kind;
    bool pathPresent = false;
    bool pathValid = false;
    std::string path;
    bool parametersPresent = false;
    bool parametersValid = false;
    size_t count = 0;
    StateValues values{};

private:
    enum class Member { Schema, Kind, Path, Parameters, Other };

    bool inParameters() const { return depth == 2 && member == Member::Parameters && parametersValid; }

    bool open(bool array)
    {
        if (depth == 0) {
            if (array)
                return false; // the document is not an object
            isObject = true;  // the first event; the parser refuses a second value
        } else if (inParameters()) {
            element(std::nullopt);
        } else if (depth == 1) {
            if (array && member == Member::Parameters)
                parametersValid = true; // until an element says otherwise
            else
                memberValue(NumberMember::Type::Other);
        }
        ++depth;
        return true;
    }
    bool close()
    {
        --depth;
        return true;
    }

    bool number(const NumberMember& n, double value)
    {
        if (depth == 1 && (member == Member::Schema || member == Member::Kind)) {
            (member == Member::Schema ? schema : kind) = n;
            return true;
        }
        if (inParameters())
            return element(value);
        return scalar(NumberMember::Type::Other);
    }
    // A value that is not a number (or a number where none belongs).
    bool scalar(NumberMember::Type type)
    {
        if (depth == 0)
            return false; // the document is not an object
        if (inParameters())
            return element(std::nullopt);
        if (depth == 1)
            memberValue(type);
        return true;
    }
    void memberValue(NumberMember::Type type)
    {
        switch (member) {
        case Member::Schema: schema.type = type; break;
        case Member::Kind: kind.type = type; break;
        case Member::Path: pathValid = false; break;
        case Member::Parameters: parametersValid = false; break;
        case Member::Other: break;
        }
    }
    // One element of "parameters": a finite number from 0.0 to 1.0. A bad one
    // spoils this "parameters" only: a later one of the same name may follow.
    bool element(std::optional<double> value)
    {
        if (!value || !std::isfinite(*value) || *value < 0.0 || *value > 1.0)
            parametersValid = false;
        else if (count < kStateValueCount)
            values[count] = *value;
        ++count;
        return true;
    }

    int64_t depth = 0;
    Member member = Member::Other;
};

} // namespace

std::string buildStateDocument(int32_t kind, std::wstring_view path, const StateValues& values)
{
    std::optional<std::string> utf8 = wideToUtf8(path);
    if (!utf8)
        throw std::runtime_error("Path has no UTF-8 form");
    std::replace(utf8->begin(), utf8->end(), '\\', '/');

    // Members in key order: "kind", "parameters", "path", "schema".
    std::string text = "{\"kind\":" + json(kind).dump() + ",\"parameters\":[";
    for (size_t i = 0; i < kStateValueCount; ++i) {
        // JSON has no NaN or infinity; the library would write null.
        if (!std::isfinite(values[i]))
            throw std::runtime_error("Parameter value is not finite");
        if (i > 0)
            text += ',';
        // Shortest round-trip form; "Play / Record" is always the integer 0.
        text += i == kStateSlotPlayRecord ? json(0).dump() : json(values[i]).dump();
    }
    // UTF-8 as it is, not as escapes; text that is not UTF-8 raises.
    text += "],\"path\":" + json(std::move(*utf8)).dump() + ",\"schema\":" + json(kStateSchema).dump() + "}";
    return text;
}

std::optional<StateContent> parseStateDocument(std::string_view text, int32_t kind)
{
    // Strict: one value, no comments; malformed UTF-8 in strings fails too.
    DocumentReader reader;
    if (!json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false)
        || !reader.isObject)
        return std::nullopt;

    const std::optional<int64_t> schema = reader.schema.asInteger();
    const std::optional<int64_t> docKind = reader.kind.asInteger();
    if (!schema || *schema != kStateSchema || !docKind || *docKind != kind)
        return std::nullopt;
    if (!reader.parametersPresent || !reader.parametersValid || reader.count != kStateValueCount)
        return std::nullopt;

    StateContent content;
    content.values = reader.values;
    if (reader.pathPresent) {
        if (!reader.pathValid)
            return std::nullopt;
        std::optional<std::wstring> wide = utf8ToWide(reader.path);
        // No file name holds U+0000, and the file system would cut the path there.
        if (!wide || wide->size() > kStatePathMaxLength || wide->find(L'\0') != std::wstring::npos)
            return std::nullopt;
        content.path = std::move(*wide);
    }
    return content;
}

} // namespace korvalest::plugins
