// Checks a JSON value against the JSON Schema that a tool of the MCP server
// publishes for its arguments, so that what the schema promises is what the
// server holds a call to. Only the keywords those schemas use are known:
// type (a name or a list of names), const, enum, anyOf (a list of
// schemas, one of which the value satisfies), minimum, maximum,
// exclusiveMinimum, minLength, minItems, maxItems, items, properties,
// required and additionalProperties (false). A schema that uses another
// keyword is a fault of the program, not of the call (ESchemaError), so that
// a schema cannot promise what is not checked.
#pragma once

#include <string>

#include "pixgrab/JsonReport.h"
#include "platform/Exception.h"

namespace pg {

PG_DECLARE_EXCEPTION(ESchemaError, Exception);

// Empty when value satisfies schema; else one sentence that says the first
// thing that does not, naming where in the value it is ("max_size must be an
// integer", "rect must have at most 4 items", "unknown argument \"title\"").
// name: what to call the value itself (for a tool's arguments, "arguments").
std::string SchemaViolation(const TJson& schema, const TJson& value, const std::string& name);

}  // namespace pg
