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

// The exported function of the module, as the type it is called through;
// null when the module or the function is missing (an older system).
template <typename TCall>
TCall SystemCall(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<TCall>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace pg::win32
