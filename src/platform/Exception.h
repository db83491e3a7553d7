// Exception base of the whole program. Every error knows the name of its
// class, so the report of an error that escapes main can print kind and message.
#pragma once

#include <exception>
#include <string>

namespace pg {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string message_;
};

// Declares an exception class with its own class name.
#define PG_DECLARE_EXCEPTION(Name, Base)                                   \
    class Name : public Base {                                             \
    public:                                                                \
        using Base::Base;                                                  \
        const char* ClassName() const noexcept override { return #Name; }  \
    }

PG_DECLARE_EXCEPTION(EStreamError, Exception);       // stream read/write/seek errors
PG_DECLARE_EXCEPTION(EReadError, EStreamError);      // "Stream read error"
PG_DECLARE_EXCEPTION(EWriteError, EStreamError);     // "Stream write error"
PG_DECLARE_EXCEPTION(EFCreateError, EStreamError);   // "Cannot create file ..."
PG_DECLARE_EXCEPTION(EFOpenError, EStreamError);     // "Cannot open file ..."
PG_DECLARE_EXCEPTION(EOutOfMemory, Exception);       // allocation failures
PG_DECLARE_EXCEPTION(EInvalidGraphic, Exception);    // unknown picture format, bad BMP
PG_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);
PG_DECLARE_EXCEPTION(EClipboardException, Exception); // "Cannot open clipboard"
PG_DECLARE_EXCEPTION(EOSError, Exception);           // a failed system call
// The screen gives no picture: a copy from it failed, as while the session is
// locked or the secure desktop of a UAC prompt is shown. A series of pictures
// can skip such a moment.
PG_DECLARE_EXCEPTION(EScreenUnavailable, EOSError);
PG_DECLARE_EXCEPTION(EListError, Exception);         // list index out of bounds

}  // namespace pg
