/*
 * Checks a JSON value against a schema and returns the first violation as an English sentence, or
 * an empty string when the value fits. A schema that is itself unusable throws ESchemaError
 * instead, which keeps a bad schema apart from a bad value. Check runs the functions of kKeywords
 * in table order, and those that hold nested schemas call Check again, with a longer TPlace when
 * they step into a member or an item. No state is kept between calls: the place travels down as a
 * parameter and the sentence comes back as the result.
 */
#include "pixgrab/JsonSchema.h"

#include <cmath>
#include <string_view>

#include "pixgrab/Echo.h"

namespace pg {

namespace {

// Where a value lies, for the sentence that names it: the root by its name,
// a member of the root by the member's name alone (an argument), deeper
// members and items by their path.
struct TPlace {
    std::string Text;
    bool Root = false;
    // From the root, Member("area") gives "area"; from there Member("w") gives "area.w" and
    // Item(2) gives "area[2]". The result is never a root, so only the root's own name is left
    // out.
    TPlace Member(const std::string& name) const { return {Root ? name : Text + "." + name, false}; }
    TPlace Item(size_t index) const { return {Text + "[" + std::to_string(index) + "]", false}; }
};

// Declared ahead because CheckAnyOf, CheckItems and CheckProperties recurse into it.
std::string Check(const TJson& schema, const TJson& value, const TPlace& place);

bool IsInteger(const TJson& value) {
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    // A float without a fraction counts as an integer: 2.0 passes, 2.5 does not. Infinity equals
    // its own floor, hence the finite test.
    const double number = value.get<double>();
    return std::isfinite(number) && std::floor(number) == number;
}

// The JSON Schema type names and what satisfies each, with the words a
// sentence uses for it.
struct TTypeRow {
    std::string_view Name;
    std::string_view Words;
    bool (*Holds)(const TJson& value);
};
const TTypeRow kTypes[] = {
    {"object", "an object", [](const TJson& v) { return v.is_object(); }},
    {"array", "an array", [](const TJson& v) { return v.is_array(); }},
    {"string", "a string", [](const TJson& v) { return v.is_string(); }},
    {"integer", "an integer", IsInteger},
    {"number", "a number", [](const TJson& v) { return v.is_number(); }},
    {"boolean", "true or false", [](const TJson& v) { return v.is_boolean(); }},
    {"null", "null", [](const TJson& v) { return v.is_null(); }},
};

// Returns a row of the static table or throws, so a caller needs no check for a missing row. A
// name that is not a string throws too.
const TTypeRow& TypeNamed(const TJson& name) {
    if (name.is_string())
        for (const TTypeRow& row : kTypes)
            if (name.get<std::string>() == row.Name) return row;
    throw ESchemaError("A schema names an unknown type: " + name.dump());
}

// A number of the schema as the sentence shows it.
std::string Shown(const TJson& number) { return number.dump(); }

double Number(const TJson& value) { return value.get<double>(); }

std::string CheckType(const TJson& type, const TJson& value, const TPlace& place) {
    // A single type name becomes a list of one, so both forms share the loop.
    const TJson names = type.is_array() ? type : TJson::array({type});
    std::string words;
    for (size_t k = 0; k < names.size(); ++k) {
        const TTypeRow& row = TypeNamed(names[k]);
        if (row.Holds(value)) return {};
        // Commas between the words, "or" before the last: string, integer and null give "a string,
        // an integer or null".
        if (k > 0) words += k + 1 == names.size() ? " or " : ", ";
        words += row.Words;
    }
    return place.Text + " must be " + words;
}

// Speaks of values of any type. The library compares numbers by value, so 1 matches 1.0. Strings
// are listed without quotes, other items as JSON text.
std::string CheckEnum(const TJson& allowed, const TJson& value, const TPlace& place) {
    std::string list;
    for (const TJson& item : allowed) {
        if (item == value) return {};
        if (!list.empty()) list += ", ";
        list += item.is_string() ? item.get<std::string>() : item.dump();
    }
    return place.Text + " must be one of " + list;
}

std::string CheckConst(const TJson& allowed, const TJson& value, const TPlace& place) {
    if (value == allowed) return {};
    return place.Text + " must be " + (allowed.is_string() ? allowed.get<std::string>() : allowed.dump());
}

// One of the schemas is enough. The sentence names what each would take:
// "max_size must be 0 or at least 16", "deep must have at least 2
// characters or be an array".
std::string CheckAnyOf(const TJson& schemas, const TJson& value, const TPlace& place) {
    // With an empty list no branch could accept the value or supply words for the sentence.
    if (!schemas.is_array() || schemas.empty()) throw ESchemaError("A schema's anyOf is not a list of schemas");
    const std::string prefix = place.Text + " must ";
    std::string first, words, last;
    for (const TJson& schema : schemas) {
        std::string why = Check(schema, value, place);
        if (why.empty()) return {};
        if (first.empty()) first = why;
        // A branch that speaks of a member or an item of the value: the first
        // branch's sentence alone.
        if (why.compare(0, prefix.size(), prefix) != 0) return first;
        // Leaves only what follows "must", so that the branches can share one "must".
        why.erase(0, prefix.size());
        const bool be = why.compare(0, 3, "be ") == 0;
        // "be 0" followed by "be at least 16" joins as "be 0 or at least 16"; after "have at least
        // 2 characters" the "be" of "be an array" stays.
        if (!words.empty()) words += " or " + (be && last.compare(0, 3, "be ") == 0 ? why.substr(3) : why);
        else words = why;
        // Holds the branch's words with their "be", even where the joined text dropped it, so the
        // next branch compares correctly.
        last = why;
    }
    return prefix + words;
}

// A value that is not a number passes here, since "type" is the keyword that refuses it; the other
// bound checks do likewise for their own types. Keep "must" straight after the place when
// rewording: CheckAnyOf relies on that prefix to join sentences.
std::string CheckMinimum(const TJson& bound, const TJson& value, const TPlace& place) {
    if (!value.is_number() || Number(value) >= Number(bound)) return {};
    return place.Text + " must be at least " + Shown(bound);
}

std::string CheckMaximum(const TJson& bound, const TJson& value, const TPlace& place) {
    if (!value.is_number() || Number(value) <= Number(bound)) return {};
    return place.Text + " must be at most " + Shown(bound);
}

// The bound itself is refused: with a bound of 0, the value 0 fails here but would pass
// CheckMinimum.
std::string CheckExclusiveMinimum(const TJson& bound, const TJson& value, const TPlace& place) {
    if (!value.is_number() || Number(value) > Number(bound)) return {};
    return place.Text + " must be above " + Shown(bound);
}

// Length is in UTF-8 characters, not bytes, so a two-byte letter counts once.
std::string CheckMinLength(const TJson& bound, const TJson& value, const TPlace& place) {
    if (!value.is_string() || Utf8Characters(value.get<std::string>()) >= bound.get<size_t>()) return {};
    if (bound.get<size_t>() == 1) return place.Text + " must not be empty";
    return place.Text + " must have at least " + Shown(bound) + " characters";
}

std::string CheckMaxLength(const TJson& bound, const TJson& value, const TPlace& place) {
    if (!value.is_string() || Utf8Characters(value.get<std::string>()) <= bound.get<size_t>()) return {};
    return place.Text + " must have at most " + Shown(bound) + " characters";
}

std::string CheckMinItems(const TJson& bound, const TJson& value, const TPlace& place) {
    if (!value.is_array() || value.size() >= bound.get<size_t>()) return {};
    return place.Text + " must have at least " + Shown(bound) + " items";
}

std::string CheckMaxItems(const TJson& bound, const TJson& value, const TPlace& place) {
    if (!value.is_array() || value.size() <= bound.get<size_t>()) return {};
    return place.Text + " must have at most " + Shown(bound) + " items";
}

// One schema serves every item, and the first item that fails is named by its index, as in
// "sizes[1] must be an integer".
std::string CheckItems(const TJson& items, const TJson& value, const TPlace& place) {
    if (!value.is_array()) return {};
    for (size_t k = 0; k < value.size(); ++k)
        if (std::string why = Check(items, value[k], place.Item(k)); !why.empty()) return why;
    return {};
}

// Walks the schema's properties, not the value's members, so the schema's order decides which of
// several bad members is reported. An absent member is passed over; CheckRequired deals with it.
std::string CheckProperties(const TJson& properties, const TJson& value, const TPlace& place) {
    if (!value.is_object()) return {};
    for (const auto& [name, schema] : properties.items()) {
        const auto member = value.find(name);
        if (member == value.end()) continue;
        if (std::string why = Check(schema, *member, place.Member(name)); !why.empty()) return why;
    }
    return {};
}

// Reports the first absent name in the order of the list: "w is required" at the root, "area.w is
// required" inside area.
std::string CheckRequired(const TJson& names, const TJson& value, const TPlace& place) {
    if (!value.is_object()) return {};
    for (const TJson& name : names)
        if (!value.contains(name.get<std::string>())) return place.Member(name.get<std::string>()).Text + " is required";
    return {};
}

// Only false is known: members the schema does not name are refused.
// Checked with the schema's properties at hand, through the caller.
std::string CheckAdditional(const TJson& allowed, const TJson& value, const TPlace& place, const TJson& schema) {
    if (!allowed.is_boolean()) throw ESchemaError("A schema's additionalProperties is not true or false");
    if (allowed.get<bool>() || !value.is_object()) return {};
    const auto properties = schema.find("properties");
    for (const auto& [name, member] : value.items()) {
        // A schema without "properties" names no member, so any member is then refused.
        if (properties != schema.end() && properties->contains(name)) continue;
        // The name comes from the value, not the schema, and can be of any length, so Echoed
        // shortens it.
        if (place.Root) return "unknown argument \"" + Echoed(name) + "\"";
        return place.Text + " has an unknown member \"" + Echoed(name) + "\"";
    }
    return {};
}

// The keywords, in the order they are checked: the type first, since the
// others only speak of values of their own type.
struct TKeywordRow {
    std::string_view Name;
    // Receives the keyword's argument, such as 16 for "minimum": 16, not the whole schema.
    std::string (*Check)(const TJson& keyword, const TJson& value, const TPlace& place);
};
const TKeywordRow kKeywords[] = {
    {"type", CheckType},
    {"const", CheckConst},
    {"enum", CheckEnum},
    {"anyOf", CheckAnyOf},
    {"minimum", CheckMinimum},
    {"maximum", CheckMaximum},
    {"exclusiveMinimum", CheckExclusiveMinimum},
    {"minLength", CheckMinLength},
    {"maxLength", CheckMaxLength},
    {"minItems", CheckMinItems},
    {"maxItems", CheckMaxItems},
    {"items", CheckItems},
    {"required", CheckRequired},
    {"properties", CheckProperties},
};

// Words for people and machines that check nothing.
constexpr std::string_view kAnnotations[] = {"description", "title", "default", "$schema"};

std::string Check(const TJson& schema, const TJson& value, const TPlace& place) {
    if (!schema.is_object()) throw ESchemaError("A schema is not an object");
    for (const auto& [keyword, argument] : schema.items()) {
        // Has no row in kKeywords because CheckAdditional also needs the schema around it.
        bool known = keyword == "additionalProperties";
        for (const TKeywordRow& row : kKeywords) known = known || keyword == row.Name;
        for (const std::string_view annotation : kAnnotations) known = known || keyword == annotation;
        // Every keyword is looked up before the value is tested, so an unsupported one throws even
        // when the value would fail an earlier check.
        if (!known) throw ESchemaError("A schema uses the keyword " + keyword + ", which is not checked");
    }
    // Follows the table, not the schema's own order, so the same value gets the same sentence
    // however the schema's keywords are arranged.
    for (const TKeywordRow& row : kKeywords) {
        const auto keyword = schema.find(std::string(row.Name));
        if (keyword == schema.end()) continue;
        if (std::string why = row.Check(*keyword, value, place); !why.empty()) return why;
    }
    // Comes last, so a missing or wrong known member is reported before an unknown one.
    if (const auto additional = schema.find("additionalProperties"); additional != schema.end())
        return CheckAdditional(*additional, value, place, schema);
    return {};
}

}  // namespace

// The name appears only in sentences about the whole value, such as "arguments must be an object";
// its members are named without it.
std::string SchemaViolation(const TJson& schema, const TJson& value, const std::string& name) {
    return Check(schema, value, TPlace{name, true});
}

}  // namespace pg
