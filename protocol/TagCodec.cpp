#include "protocol/TagCodec.h"

#include <cstring>
#include <functional>

namespace {

// Lengths and windows are 16-bit quantities on the wire side of the codec.
constexpr size_t kLengthModulus = 0x10000;

// Close tags derived from an open tag: "</" + at most 123 characters + NUL.
constexpr size_t kDerivedCloseTagSize = 128;
constexpr size_t kDerivedCloseTagChars = 123;

// Index of the first occurrence of pattern within the first `window` bytes of text, or -1.
ptrdiff_t FindIndex(const char* text, unsigned window, const char* pattern)
{
    size_t textLength = std::strlen(text) % kLengthModulus;
    const size_t patternLength = std::strlen(pattern) % kLengthModulus;
    const size_t limit = window % kLengthModulus;
    if (textLength > limit)
        textLength = limit;
    if (textLength == 0 || patternLength == 0 || textLength < patternLength)
        return -1;
    // Candidates are where the pattern's first character stands: memchr finds them fast.
    const char* const lastStart = text + (textLength - patternLength);
    for (const char* p = text; p <= lastStart; ++p) {
        p = static_cast<const char*>(std::memchr(p, pattern[0], static_cast<size_t>(lastStart - p) + 1));
        if (p == nullptr)
            return -1;
        if (std::memcmp(p + 1, pattern + 1, patternLength - 1) == 0)
            return p - text;
    }
    return -1;
}

}  // namespace

const char* FindText(const char* text, unsigned window, const char* pattern)
{
    const ptrdiff_t at = FindIndex(text, window, pattern);
    return at < 0 ? nullptr : text + at;
}

const char* FindBetween(const char* openTag, const char* closeTag, const char* text, unsigned& length)
{
    const ptrdiff_t open = FindIndex(text, length, openTag);
    if (open < 0)
        return nullptr;
    const ptrdiff_t close = FindIndex(text, length, closeTag);
    if (close < 0)
        return nullptr;
    // Index arithmetic: an open tag longer than the window makes the value start beyond it,
    // which reads as "close tag before the value" and never forms a pointer past the text.
    const size_t valueStart = static_cast<size_t>(open) + std::strlen(openTag);
    if (static_cast<size_t>(close) < valueStart)
        return nullptr;
    length = static_cast<unsigned>(static_cast<size_t>(close) - valueStart);
    return text + valueStart;
}

const char* FindTag(const char* openTag, const char* text, unsigned& length)
{
    // The scan for "<" is bounded by length and by the tag's terminator. When it finds no
    // "<", the character where it stopped plays the part of the "<".
    size_t start = 0;
    while (start < length && openTag[start] != '\0' && openTag[start] != '<')
        ++start;

    char closeTag[kDerivedCloseTagSize] = {'<', '/'};
    size_t n = 2;
    if (openTag[start] != '\0') {
        const char* p = openTag + start + 1;
        for (size_t copied = 0; copied < kDerivedCloseTagChars && *p != '\0'; ++copied) {
            const char c = *p++;
            closeTag[n++] = c;
            if (c == '>')
                break;
        }
    }
    closeTag[n] = '\0';
    return FindBetween(openTag, closeTag, text, length);
}

char* GetTag(const char* openTag, const char* text, unsigned length, char* out, unsigned outSize)
{
    if (outSize == 0)
        return nullptr;  // no room even for the terminator
    const char* value = FindTag(openTag, text, length);
    if (value == nullptr)
        return nullptr;
    const size_t n = length < outSize - 1 ? length : outSize - 1;
    std::memcpy(out, value, n);
    out[n] = '\0';
    return out;
}

char* TagValue(const char* openTag, const char* closeTag, const char* text, unsigned length,
               char (&buffer)[kTagValueSize])
{
    const char* value = FindBetween(openTag, closeTag, text, length);
    if (value == nullptr)
        return nullptr;
    const size_t n = length < kTagValueSize - 1 ? length : kTagValueSize - 1;
    std::memcpy(buffer, value, n);
    buffer[n] = '\0';
    return buffer;
}

char* CloseTag(char* buffer, size_t capacity, char* tagStart, const char* suffix)
{
    const size_t used = strnlen(buffer, capacity);
    char* end = buffer + used;
    // tagStart must lie in the text before its terminator; anything else has no tag to close.
    const std::less<const char*> before;
    if (before(tagStart, buffer) || !before(tagStart, end))
        return end;

    const size_t tail = static_cast<size_t>(end - tagStart);
    const void* gt = std::memchr(tagStart, '>', tail);
    // k: the index of the first ">", else the length to the end less one (tail >= 1 here).
    const size_t k = gt != nullptr ? static_cast<size_t>(static_cast<const char*>(gt) - tagStart) : tail - 1;
    const size_t suffixLength = suffix != nullptr ? std::strlen(suffix) : 0;
    const size_t grownLength = used + 2 + k + suffixLength;
    if (grownLength >= capacity)
        return end;

    // The source characters lie before end, the destination at and after it.
    end[0] = tagStart[0];
    end[1] = '/';
    std::memmove(end + 2, tagStart + 1, k);
    if (suffixLength > 0)
        std::memmove(end + 2 + k, suffix, suffixLength);
    buffer[grownLength] = '\0';
    return buffer + grownLength;
}

void AppendTagLine(std::string& packet, std::string_view tag, std::string_view value)
{
    packet += '<';
    packet += tag;
    packet += '>';
    packet += value;
    packet += "</";
    packet += tag;
    packet += ">\n";
}
