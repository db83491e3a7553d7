// The usage text after its first two lines up to line 27 (the version line and the maker's
// address, which depend on the build), as the program must print it. Shared
// by the driver's unit tests and the end-to-end tests.
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> kUsageAfterLine2 = {
    "Captures desktop or specified window to clipboard or file.",
    "Usage:",
    "-c                 Perform desktop or window capture.",
    "-w [name]          Specify Name of window to capture,",
    "                    if not specified - captures all desktop.",
    "-l                 List available windows.",
    "-tf                Capture to file,",
    "                    if not specified captures to clipboard.",
    "-fn [filename]     Specify filename to capture to, ",
    "                    if not specified then filename is generated",
    "                    automatically using this format",
    "                    YYYY_MM_DD_H24_MI_SEC.PNG,",
    "                    (current year,month,day,hour,minute,second).",
    "-dir [directory]   Specify directory name where to put image,",
    "                    if not specified current directory is used.",
    "-ff [bmp,png]      Specifies file format (bmp or png), ",
    "                    if not specified - png is used.",
    "-activate          Brings specified window to front. If it ",
    "                    was minimized - restores window.",
    "-silent            No command line output.",
    "Example:",
    "to list windows that can be captured",
    "pixgrab -l",
    "to capture image of calculator window (activate it if it is minimized) use",
    "pixgrab -c -w \"Calculator\" -tf -activate",
};

// What follows those 27 lines: one empty line and the options for scripts.
inline const std::vector<std::string> kUsageMoreOptions = {
    "",
    "More options:",
    "-hwnd [handle]     Capture the window with this handle (decimal or 0x hex).",
    "-lj                List available windows as JSON Lines.",
    "-printwindow       Let the window draw itself (covered parts included).",
    "-delay [ms]        Wait this many milliseconds (0-600000) before capture.",
    "-settle [ms]       Capture once the pixels stay the same ms (0-10000).",
    "-rect [x,y,w,h]    Capture this rectangle of the screen (last target wins).",
    "-monitor [n]       Capture monitor n as -lm numbers it (last target wins).",
    "-lm                List the monitors as JSON Lines.",
    "-active            Capture the foreground window (last target wins).",
    "-select            Let a person select with the mouse (last target wins).",
    "-selectwait [ms]   With -select: give up after ms (1-600000; default 120000).",
    "-pid [pid]         Capture the top window of process pid (last target wins).",
    "-process [name]    Capture the top window of program name (last target wins).",
    "-client            Capture only the client area of the window.",
    "-cursor            Draw the mouse cursor into the picture.",
    "-base64            With -tf: the picture as one line of base64 on stdout.",
    "-json              Print one JSON object: file, size, rect, scale, window.",
    "-scale [f]         Scale the picture by f (0 < f <= 1, as 0.5) first.",
    "-maxsize [n]       Shrink so the longer side is at most n pixels (n >= 16).",
    "-maxbytes [n]      Encode in at most n bytes (>= 1024): lower quality, shrink.",
    "-small             PNG: smallest file (best filters, zlib level 9); slower.",
    "-fast              PNG: fastest encoding (3 filters, zlib RLE); larger file.",
    "-quality [n]       Quality 1-100 for -ff jpg (85 if not given) or lossy webp.",
    "-every [ms]        Take pictures this many milliseconds (10-86400000) apart.",
    "-count [n]         With -every: take n pictures (1-100000), named _000001 on.",
    "-changed           With -every: keep only pictures unlike the last kept.",
    "-mcp               MCP server on stdin/stdout (then -maxsize -maxbytes -ff).",
};
