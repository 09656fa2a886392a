// Text encodings: UTF-8 and UTF-16 conversions, stepping through UTF-8 by
// characters, base64, and the clipboard as UTF-8 text.
//
// Text inside the engine and the scripts is UTF-8. UTF-16 appears only at
// the edges (the clipboard, wide names): each 16-bit unit is converted on its
// own, so surrogate halves become their own three-byte sequences and decoding
// keeps the low 16 bits of a character. Every conversion is bounded by both
// the source's terminating NUL and the end of the target buffer; a broken
// UTF-8 sequence decodes to U+FFFD and decoding resumes at the byte that
// broke it.
#pragma once

#include "ZUB/core/crDebug.h"

#include <cstddef>
#include <string>

namespace ZUB {

// The category of a target buffer too small for the converted text.
extern const ErrorCategory g_szUtf8BufferOverflow;

// Converts the NUL-terminated UTF-16 text, its NUL included, into
// [pBuffer, pEnd). "UTF8 buffer overflow" when it does not fit; the buffer
// then holds a NUL-terminated prefix of whole characters (when it has room
// for the NUL at all).
ErrorCategory WideToUtf8(char* pEnd, const char16_t* szWide, char* pBuffer);
// The UTF-8 form of a UTF-16 text.
std::string WideToUtf8String(const char16_t* szWide);

// Decodes nCount characters of szUtf8 into [pFirst, pLast); nCount -1 means
// every character and the terminating NUL. Decoding also stops after storing
// the NUL when the text ends before nCount characters. "UTF8 buffer
// overflow" when the range fills up first.
ErrorCategory Utf8ToWide(const char* szUtf8, char16_t* pFirst, char16_t* pLast, int nCount);
// The UTF-16 form of a UTF-8 text, cut at 2,048 units.
std::u16string Utf8ToWide(const char* szUtf8);

// Converts text of the system code page to UTF-8. The code page is UTF-8
// here, so well-formed text is copied unchanged and each broken, overlong or
// out-of-range sequence becomes U+FFFD. Null gives "".
std::string AnsiToUtf8(const char* szText);

// Moves n characters forward (n >= 0, never past the NUL) or -n characters
// backward (never before pBegin when it is given). p stands on the start of
// a character.
const char* Utf8Advance(const char* p, int n, const char* pBegin = nullptr);
inline char* Utf8Advance(char* p, int n, const char* pBegin = nullptr)
{
    return const_cast<char*>(Utf8Advance(static_cast<const char*>(p), n, pBegin));
}
// The number of characters: bytes that are not continuation bytes.
int Utf8Length(const char* szText);

// Standard alphabet; after every 76th output character a backslash and a
// line feed are inserted.
std::string Base64Encode(const void* pData, size_t nLength);
// Decodes the alphabet characters of szText, skipping every other byte.
// Returns the number of decoded bytes; bytes beyond nBufferLength are
// counted but not written, and a null buffer only counts.
int Base64Decode(const char* szText, void* pBuffer, int nBufferLength);
// Position of c in the decoding alphabet (the 64 characters, then '='), -1
// for any other byte.
int Base64Index(char c);

// The clipboard, holding UTF-8 text (Platform/ptClipboard.h stands behind).
bool ClipboardHasText();
// 1 when the text was placed, 0 when the clipboard could not be opened or
// refused it. An empty text leaves the clipboard empty.
int SetClipboardText(const char* szText);
// The clipboard's text, valid until the next call; null without text.
const char* GetClipboardText();
// The code page of the keyboard's text: 65001 (UTF-8) here.
int GetKeyboardCodePage();

} // namespace ZUB
