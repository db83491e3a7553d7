// The check of a tool's arguments against the JSON Schema it publishes: one
// table of schemas, values and the sentence that names what is wrong.
#include <gtest/gtest.h>

#include <string>

#include "pixgrab/JsonSchema.h"

namespace pg {
namespace {

// Runs SchemaViolation on literal schemas and values and compares the sentence it returns, where
// an empty string means that the value fits. Two tests each hold one schema against a table of
// values, parsing both from text through the same helper. Faults of the schema itself are expected
// as a thrown ESchemaError instead of a sentence, so a bad schema can't be mistaken for a bad
// argument.
TJson Json(const char* text) { return TJson::parse(text); }

// Each refused row breaks a single rule, so its expected sentence does not depend on the order in
// which the keywords are checked.
TEST(JsonSchemaTest, NamesTheFirstThingThatIsWrong) {
    // No member is required at the top level, which is why the empty object fits and a row can
    // give just the member it tests. "description" must be let through although it constrains
    // nothing, unlike the keywords that throw in the last test.
    const TJson arguments = Json(R"({
        "type": "object",
        "properties": {
            "size": {"type": "integer", "minimum": 0, "maximum": 100, "description": "words only"},
            "scale": {"type": "number", "exclusiveMinimum": 0, "maximum": 1},
            "name": {"type": "string", "minLength": 1},
            "note": {"type": "string", "maxLength": 3},
            "flag": {"type": "boolean"},
            "kind": {"type": "string", "enum": ["png", "bmp"]},
            "rect": {"type": "array", "items": {"type": "integer"}, "minItems": 4, "maxItems": 4},
            "either": {"type": ["string", "null"]},
            "inner": {"type": "object", "properties": {"x": {"type": "integer"}}, "required": ["x"],
                      "additionalProperties": false}
        },
        "additionalProperties": false
    })");
    // The sentences also fix how a place is named: the root by the name passed in, a member
    // without that prefix ("size"), a nested one by its path ("inner.x"), an array item by its
    // index from 0 ("rect[2]" is the third).
    const struct {
        const char* Value;
        std::string Violation;
    } cases[] = {
        {R"({})", ""},
        {R"({"size": 0, "scale": 1, "name": "x", "flag": false, "kind": "bmp", "rect": [1, -2, 3, 4],
             "either": null, "inner": {"x": 1}})", ""},
        {R"({"size": 5.0})", ""},  // a number with no fraction is an integer
        {R"({"either": "text"})", ""},
        {R"([])", "arguments must be an object"},
        {R"(null)", "arguments must be an object"},
        {R"({"size": "5"})", "size must be an integer"},
        {R"({"size": 5.5})", "size must be an integer"},
        {R"({"size": true})", "size must be an integer"},
        {R"({"size": -1})", "size must be at least 0"},
        {R"({"size": 101})", "size must be at most 100"},
        {R"({"scale": 0})", "scale must be above 0"},
        {R"({"scale": 1.5})", "scale must be at most 1"},
        {R"({"scale": "0.5"})", "scale must be a number"},
        {R"({"name": ""})", "name must not be empty"},
        {R"({"note": "\u00e9t\u00e9"})", ""},  // characters, not bytes
        {R"({"note": "abcd"})", "note must have at most 3 characters"},
        {R"({"flag": 1})", "flag must be true or false"},
        {R"({"kind": "gif"})", "kind must be one of png, bmp"},
        {R"({"rect": [1, 2, 3]})", "rect must have at least 4 items"},
        {R"({"rect": [1, 2, 3, 4, 5]})", "rect must have at most 4 items"},
        {R"({"rect": [1, 2, "3", 4]})", "rect[2] must be an integer"},
        {R"({"either": 3})", "either must be a string or null"},
        {R"({"inner": {}})", "inner.x is required"},
        {R"({"inner": {"x": 1, "y": 2}})", "inner has an unknown member \"y\""},
        {R"({"title": "x"})", "unknown argument \"title\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        // A mismatch does not stop the loop, so one run reports every wrong row, each traced by
        // its JSON text.
        EXPECT_EQ(SchemaViolation(arguments, Json(c.Value), "arguments"), c.Violation);
    }
}

// "const" and "anyOf": 0 or a range, as max_size and max_bytes take them;
// the sentence names what each branch would take.
TEST(JsonSchemaTest, AnyOfTakesAValueOneBranchTakes) {
    // A sentence joins what each branch found wrong: 15 is not 0 and is below 16, giving "0 or at
    // least 16", while 101 passes that minimum and gives "0 or at most 100". The "type" beside
    // "anyOf" is reported alone, so "0" as a string yields only "must be an integer".
    const TJson arguments = Json(R"({
        "type": "object",
        "properties": {
            "size": {"type": "integer", "anyOf": [{"const": 0}, {"minimum": 16, "maximum": 100}]},
            "mode": {"const": "fast"},
            "deep": {"anyOf": [{"type": "string", "minLength": 2}, {"type": "array", "maxItems": 1}]}
        }
    })");
    const struct {
        const char* Value;
        std::string Violation;
    } cases[] = {
        {R"({"size": 0, "mode": "fast", "deep": "ab"})", ""},
        {R"({"size": 16})", ""},
        {R"({"size": 100.0})", ""},
        {R"({"deep": [1]})", ""},
        {R"({"size": 1})", "size must be 0 or at least 16"},
        {R"({"size": 15})", "size must be 0 or at least 16"},
        {R"({"size": -3})", "size must be 0 or at least 16"},
        {R"({"size": 101})", "size must be 0 or at most 100"},
        {R"({"size": "0"})", "size must be an integer"},
        {R"({"size": 0.5})", "size must be an integer"},
        {R"({"mode": "slow"})", "mode must be fast"},
        {R"({"deep": "a"})", "deep must have at least 2 characters or be an array"},
        {R"({"deep": [1, 2]})", "deep must be a string or have at most 1 items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(SchemaViolation(arguments, Json(c.Value), "arguments"), c.Violation);
    }
    // With no branches there is nothing a value could match, and this counts as a fault of the
    // schema.
    EXPECT_THROW(SchemaViolation(Json(R"({"anyOf": []})"), Json("1"), "x"), ESchemaError);
    // An unchecked keyword inside a branch must throw too, not pass for a branch that merely
    // failed.
    EXPECT_THROW(SchemaViolation(Json(R"({"anyOf": [{"not": {}}]})"), Json("1"), "x"), ESchemaError);
}

// A schema may only promise what is checked.
TEST(JsonSchemaTest, AKeywordThatIsNotCheckedIsAFaultOfTheSchema) {
    EXPECT_THROW(SchemaViolation(Json(R"({"type": "string", "pattern": "^a"})"), Json(R"("b")"), "x"), ESchemaError);
    EXPECT_THROW(SchemaViolation(Json(R"({"type": "text"})"), Json(R"("b")"), "x"), ESchemaError);
    // The value carries "a" so that the check has a member to apply the nested schema to.
    EXPECT_THROW(SchemaViolation(Json(R"({"properties": {"a": {"oneOf": []}}})"), Json(R"({"a": 1})"), "x"),
                 ESchemaError);
}

}  // namespace
}  // namespace pg
