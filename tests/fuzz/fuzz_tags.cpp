// Tag readers and CloseTag over arbitrary bytes. Every text lives in a heap block of exactly
// its length plus the terminator, so AddressSanitizer reports any read past it.
#include "protocol/TagCodec.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kLengthModulus = 0x10000;

// A NUL-terminated copy of bytes (cut at an embedded NUL) in a block of exactly that size.
std::unique_ptr<char[]> Terminated(const uint8_t* data, size_t size)
{
    const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<char[]> text(new char[length + 1]);
    std::memcpy(text.get(), data, length);
    text[length] = '\0';
    return text;
}

// Splits the bytes at 0xFF into at most `count` pieces.
std::vector<std::pair<const uint8_t*, size_t>> Split(const uint8_t* data, size_t size, size_t count)
{
    std::vector<std::pair<const uint8_t*, size_t>> pieces;
    size_t start = 0;
    for (size_t i = 0; i < size && pieces.size() + 1 < count; ++i) {
        if (data[i] == 0xFF) {
            pieces.emplace_back(data + start, i - start);
            start = i + 1;
        }
    }
    pieces.emplace_back(data + start, size - start);
    while (pieces.size() < count)
        pieces.emplace_back(data, 0);
    return pieces;
}

bool Inside(const char* p, const char* begin, size_t length)
{
    return p >= begin && p <= begin + length;
}

void CheckFindText(const char* text, unsigned window, const char* pattern)
{
    const char* found = FindText(text, window, pattern);
    if (found == nullptr)
        return;
    const size_t textLength = std::strlen(text);
    const size_t patternLength = std::strlen(pattern) % kLengthModulus;
    Check(patternLength > 0, "FindText: empty pattern found");
    Check(Inside(found, text, textLength), "FindText: position outside text");
    const size_t end = static_cast<size_t>(found - text) + patternLength;
    Check(end <= textLength % kLengthModulus && end <= window % kLengthModulus, "FindText: match beyond window");
    Check(std::memcmp(found, pattern, patternLength) == 0, "FindText: bytes differ");
}

void CheckValue(const char* value, unsigned before, unsigned after, const char* text, const char* what)
{
    if (value == nullptr) {
        Check(before == after, what);
        return;
    }
    const size_t textLength = std::strlen(text);
    Check(Inside(value, text, textLength), what);
    Check(static_cast<size_t>(value - text) + after <= textLength, what);
    Check(after <= before % kLengthModulus, what);
}

// The close tag CloseTag should append for the open tag at tagStart (independent model).
std::string ExpectedCloseTag(const char* tagStart, const char* end)
{
    const size_t tail = static_cast<size_t>(end - tagStart);
    size_t k = tail - 1;
    for (size_t i = 0; i < tail; ++i) {
        if (tagStart[i] == '>') {
            k = i;
            break;
        }
    }
    std::string close(1, tagStart[0]);
    close += '/';
    close.append(tagStart + 1, k);
    return close;
}

void CheckCloseTag(const char* text, size_t capacity, size_t startIndex, bool fill, const char* suffix)
{
    // capacity >= 1 here; the block has exactly capacity bytes.
    std::unique_ptr<char[]> buffer(new char[capacity]);
    size_t used = 0;
    if (fill) {
        // No terminator within capacity.
        for (size_t i = 0; i < capacity; ++i)
            buffer[i] = text[0] != '\0' ? text[0] : '<';
        used = capacity;
    } else {
        used = strnlen(text, capacity - 1);
        std::memcpy(buffer.get(), text, used);
        buffer[used] = '\0';
    }
    const std::string before(buffer.get(), fill ? capacity : used + 1);
    char* tagStart = buffer.get() + (startIndex % capacity);
    char* end = CloseTag(buffer.get(), capacity, tagStart, suffix);

    Check(end >= buffer.get() && end <= buffer.get() + capacity, "CloseTag: end outside buffer");
    if (fill || tagStart >= buffer.get() + used) {
        Check(end == buffer.get() + used, "CloseTag: appended without a tag");
        Check(std::memcmp(buffer.get(), before.data(), before.size()) == 0, "CloseTag: changed buffer");
        return;
    }
    Check(end < buffer.get() + capacity && *end == '\0', "CloseTag: result not terminated");
    Check(std::strlen(buffer.get()) == static_cast<size_t>(end - buffer.get()), "CloseTag: end is not the end");
    Check(std::memcmp(buffer.get(), before.data(), used) == 0, "CloseTag: changed existing text");
    std::string expected = ExpectedCloseTag(tagStart, buffer.get() + used);
    if (suffix != nullptr)
        expected += suffix;
    if (used + expected.size() + 1 > capacity) {
        Check(end == buffer.get() + used, "CloseTag: appended beyond capacity");
    } else {
        Check(std::string(buffer.get() + used) == expected, "CloseTag: wrong close tag");
    }
}

// A packet built with CloseTag reads back through GetTag.
void CheckBuildAndRead(const std::string& rawName, const std::string& rawValue)
{
    std::string name;
    for (char c : rawName) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name += c;
    }
    std::string value;
    for (char c : rawValue) {
        if (c >= ' ' && c != '<' && c != 0x7F)
            value += c;
    }
    if (name.empty() || name == "XML" || name.size() > 100 || value.size() > 400)
        return;

    char packet[1024] = "<XML>\n";
    char* next = packet + std::strlen(packet);
    std::strcat(packet, ("<" + name + ">" + value).c_str());
    next = CloseTag(packet, sizeof packet, next, "\n");
    CloseTag(packet, sizeof packet, packet, "\n");
    const std::string expected = "<XML>\n<" + name + ">" + value + "</" + name + ">\n</XML>\n";
    Check(expected == packet, "CloseTag: built packet differs");

    char out[512];
    const std::string openTag = "<" + name + ">";
    Check(GetTag(openTag.c_str(), packet, static_cast<unsigned>(std::strlen(packet)), out, sizeof out) == out,
          "GetTag: built tag not found");
    Check(value == out, "GetTag: built value differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kHeader = 8;
    if (size < kHeader)
        return 0;
    unsigned window = static_cast<unsigned>(data[0] | (data[1] << 8));
    if (data[2] & 0x80)
        window += static_cast<unsigned>(kLengthModulus) * (data[2] & 0x7F);
    const unsigned outSize = data[3] % 24;
    const size_t capacity = 1 + data[4] % 96;
    const size_t startIndex = data[5];
    const bool fill = (data[6] & 0x01) != 0;
    const bool useSuffix = (data[6] & 0x02) != 0;
    const bool fullWindow = (data[6] & 0x04) != 0;

    const auto pieces = Split(data + kHeader, size - kHeader, 4);
    const auto text = Terminated(pieces[0].first, pieces[0].second);
    const auto openTag = Terminated(pieces[1].first, pieces[1].second);
    const auto closeTag = Terminated(pieces[2].first, pieces[2].second);
    const auto suffix = Terminated(pieces[3].first, pieces[3].second);
    if (fullWindow)
        window = static_cast<unsigned>(std::strlen(text.get()));

    CheckFindText(text.get(), window, openTag.get());
    CheckFindText(text.get(), window, closeTag.get());

    unsigned length = window;
    const char* between = FindBetween(openTag.get(), closeTag.get(), text.get(), length);
    CheckValue(between, window, length, text.get(), "FindBetween");

    length = window;
    const char* tag = FindTag(openTag.get(), text.get(), length);
    CheckValue(tag, window, length, text.get(), "FindTag");

    // out is exactly outSize bytes (one guard byte when outSize is 0).
    std::unique_ptr<char[]> out(new char[outSize == 0 ? 1 : outSize]);
    std::memset(out.get(), 'Z', outSize == 0 ? 1 : outSize);
    char* got = GetTag(openTag.get(), text.get(), window, out.get(), outSize);
    if (got != nullptr) {
        Check(got == out.get() && tag != nullptr && outSize > 0, "GetTag: found what FindTag did not");
        const size_t n = length < outSize - 1 ? length : outSize - 1;
        Check(std::strlen(out.get()) == n && std::memcmp(out.get(), tag, n) == 0 && out[n] == '\0',
              "GetTag: wrong copy");
    } else {
        Check(tag == nullptr || outSize == 0, "GetTag: missed what FindTag found");
        Check(out[0] == 'Z', "GetTag: wrote on failure");
    }

    char buffer[kTagValueSize];
    std::memset(buffer, 'Z', sizeof buffer);
    unsigned betweenLength = window;
    FindBetween(openTag.get(), closeTag.get(), text.get(), betweenLength);
    char* value = TagValue(openTag.get(), closeTag.get(), text.get(), window, buffer);
    if (value != nullptr) {
        Check(between != nullptr, "TagValue: found what FindBetween did not");
        const size_t n = betweenLength < kTagValueSize - 1 ? betweenLength : kTagValueSize - 1;
        Check(std::memcmp(buffer, between, n) == 0 && buffer[n] == '\0', "TagValue: wrong copy");
    } else {
        Check(between == nullptr && buffer[0] == 'Z', "TagValue: missed value or wrote on failure");
    }

    CheckCloseTag(text.get(), capacity, startIndex, fill, useSuffix ? suffix.get() : nullptr);
    CheckBuildAndRead(openTag.get(), closeTag.get());
    return 0;
}
