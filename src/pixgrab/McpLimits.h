// How large an answer of the MCP server may be. The official TypeScript
// SDK's stdio client (and every client built on it) drops the whole
// connection when one message is over 10 MiB, and every later call of the
// session is lost with it; so no line the server writes is longer than
// kMcpLongestLine, which leaves room below that. A picture is the only part
// of an answer that can grow without a bound of its own: its base64 text
// takes what the rest of the line leaves, and the rest is bounded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utils/Protected.h"

namespace pg {

// The longest line the server writes, its line end included: 8 MiB.
constexpr size_t kMcpLongestLine = 8 * 1024 * 1024;

// What an answer holds beside the picture's base64 text: the JSON-RPC
// envelope and the content blocks, and the picture's record twice (as text,
// and as structured content). The record's texts are bounded: a window's
// title is cut to kRecordTitleBytes, a process name and a class name are at
// most 260 and 256 characters, and the record names at most
// kMostProtectedWindows windows besides the one captured; written with every
// character escaped (at most 7 bytes for one byte of text, a text escaped
// once for the record's text and again for the line), 33 windows take at
// most 33 x 2 x 7 x (512 + 3 x 260 + 3 x 256) bytes, about 950 KiB, under
// the reserve with room for the fixed fields.
constexpr size_t kMcpEnvelopeReserve = 1024 * 1024;

// The most bytes of UTF-8 a record keeps of a window's title.
constexpr size_t kRecordTitleBytes = 512;

// The largest encoded picture one answer carries: the room its base64 text
// has (4 characters for every 3 bytes): 5,505,024 bytes. A call's
// "max_bytes" 0 means this, and a larger one is refused.
constexpr int64_t kMcpLargestPicture = static_cast<int64_t>((kMcpLongestLine - kMcpEnvelopeReserve) / 4 * 3);

static_assert((kMostProtectedWindows + 1) * 2 * 7 * (kRecordTitleBytes + 3 * 260 + 3 * 256) + 64 * 1024 < kMcpEnvelopeReserve);
static_assert((kMcpLargestPicture + 2) / 3 * 4 + kMcpEnvelopeReserve <= kMcpLongestLine);

}  // namespace pg
