// Small pieces the Windows backend's files share (and nothing else includes):
// text between the program's byte strings and the system's wide characters,
// and calls looked up in a system DLL at run time.
#pragma once

#include <windows.h>

#include <string>

namespace pg::win32 {

// length bytes of text in the code page, as wide characters; empty for none.
inline std::wstring Wide(UINT codePage, const char* text, size_t length) {
    const int count = static_cast<int>(length);
    const int wideLength = count > 0 ? ::MultiByteToWideChar(codePage, 0, text, count, nullptr, 0) : 0;
    std::wstring wide(static_cast<size_t>(wideLength > 0 ? wideLength : 0), L'\0');
    if (wideLength > 0) ::MultiByteToWideChar(codePage, 0, text, count, wide.data(), wideLength);
    return wide;
}

// length wide characters as UTF-8. Lone surrogates become U+FFFD, so the
// result is always valid UTF-8.
inline std::string Utf8(const wchar_t* text, int length) {
    if (length <= 0) return std::string();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string result(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

// Wide characters in the ANSI code page (the program's 8-bit text), with no
// look-alike put for a character the code page lacks: it becomes '?', and
// whole, when given, is set to false.
inline std::string Ansi(const std::wstring& text, bool* whole = nullptr) {
    if (whole != nullptr) *whole = true;
    if (text.empty()) return std::string();
    const bool utf8 = ::GetACP() == CP_UTF8;  // every character fits; the flags are not allowed
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* used = utf8 ? nullptr : &usedDefault;
    const int count = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(CP_ACP, flags, text.data(), count, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string result(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, flags, text.data(), count, result.data(), size, utf8 ? nullptr : "?", used);
    if (whole != nullptr && usedDefault) *whole = false;
    return result;
}

// The system's own words for an error code (FormatMessageW) in the ANSI
// code page, without the line break it ends in (Win32Files.cpp).
std::string SystemMessage(DWORD error);

// The name (in the ANSI code page) as the wide-character file calls take it:
// its full path (GetFullPathNameW), in the "\\?\" form when it is MAX_PATH
// characters or longer (PathLimits.h), so that a long path is never cut
// short nor refused for its length alone (Win32Files.cpp).
std::wstring SystemPath(const std::string& name);

// The exported function of the module, as the type it is called through;
// null when the module or the function is missing (an older system).
template <typename TCall>
TCall SystemCall(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<TCall>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace pg::win32
