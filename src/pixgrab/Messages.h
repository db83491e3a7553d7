// How the lines of a run reach the user: the message lines on the route the
// options settled on, the lists a script asked for, and the lines that say a
// run failed. Every line of the program goes through one of these.
#pragma once

#include <string>

#include "pixgrab/Options.h"

namespace pg {

// Writes text and CR LF on the options' route unless they say -silent. The
// options are a parameter so that a line is silenced by the same object the
// caller works on, not by whichever one happens to be global. The lines only
// inform: when one cannot be written (standard output closed or full), the
// run goes on without printing more.
void PrintLine(const TOptions& options, const std::string& text);

// A line of a list ("-l", "-lj", "-lm"): the list is what was asked for, so
// "-json" keeps it on standard output; with the picture on standard output
// it goes to standard error. -silent silences it.
void PrintListLine(const TOptions& options, const std::string& text);

// A line of JSON ("-lj", "-lm"), in UTF-8: as PrintListLine, but a console
// shows it as UTF-8 whatever the ANSI code page.
void PrintJsonListLine(const TOptions& options, const std::string& json);

// Reports what ends the run unsuccessfully as its message line, or
// with "-json" the object {"error": text} on standard output instead (-silent
// does not silence that object: it is the run's result). When standard output
// takes no object, the line goes to standard error, so the reason is not lost.
void PrintFailure(const TOptions& options, const std::string& text);

// A failure that is not one of the first nine options' message lines (a target that is
// not there, a window that closed): on standard error also with -silent, as an
// escaping error would be, and with "-json" also as the object.
void ReportFailure(const TOptions& options, const std::string& text);

// Writes text and CR LF to standard error; false when that failed too.
bool WriteErrorLine(const std::string& text) noexcept;

// While set, WriteErrorLine hands each text to route instead (a server's
// queue, which a standard error that nobody reads cannot hold up); null
// writes again.
void RouteErrorLines(void (*route)(const std::string& text)) noexcept;

}  // namespace pg
