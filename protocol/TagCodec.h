#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The tag codec of the tagged text packets ("<XML>\n", "<PacketType>..</PacketType>\n", one
// tag per line, "</XML>\n"). Free functions over NUL-terminated byte strings; positions are
// pointers into the given text, nullptr means "nothing". No function reads past the text's
// terminator or outside the window it is given, nor writes outside the given buffer.

// First occurrence of pattern that lies wholly within the first `window` bytes of text.
// Lengths of text and pattern and the window are taken modulo 65536.
const char* FindText(const char* text, unsigned window, const char* pattern);

// Value between the first openTag and the first closeTag (both searched from the start of
// text within `length` bytes). On success sets length to the value's length; on failure
// returns nullptr and leaves length unchanged.
const char* FindBetween(const char* openTag, const char* closeTag, const char* text, unsigned& length);

// FindBetween with the close tag derived from openTag ("<Tag>" -> "</Tag>", no line feed).
const char* FindTag(const char* openTag, const char* text, unsigned& length);

// Copies the value of openTag (FindTag within `length` bytes) into out, cut to outSize - 1
// bytes and terminated; returns out, or nullptr with out untouched.
char* GetTag(const char* openTag, const char* text, unsigned length, char* out, unsigned outSize);

// Size of the value buffer filled by TagValue.
inline constexpr unsigned kTagValueSize = 512;

// FindBetween, then copies the value (at most 511 bytes) into buffer and terminates it;
// returns buffer, or nullptr with buffer untouched.
char* TagValue(const char* openTag, const char* closeTag, const char* text, unsigned length,
               char (&buffer)[kTagValueSize]);

// Appends the close tag of the open tag at tagStart (which points into buffer at a "<"),
// then suffix (may be nullptr). Appends nothing when the result and its NUL would not fit in
// capacity. Returns the position of the buffer's (new) end.
char* CloseTag(char* buffer, size_t capacity, char* tagStart, const char* suffix);

// Appends one tag line of a UDP packet: "<" tag ">" value "</" tag ">\n".
void AppendTagLine(std::string& packet, std::string_view tag, std::string_view value);
