/*
 * Compares firmware version texts by cutting each into runs of digits and runs of letters, with
 * any other character acting as a separator, and walking both texts part by part in step. Digit
 * runs compare as numbers, letter runs compare byte by byte (so case matters), and a digit run
 * sorts after a letter run in the same place. The first difference decides; when one text runs out
 * of parts first, it sorts first.
 */
#include "protocol/FirmwareVersion.h"

#include "protocol/TextParsers.h"

#include <algorithm>
#include <cstddef>

namespace {

bool IsSeparator(char c)
{
    // Only ASCII letters and digits belong to parts, so "2.1-beta" yields "2", "1", "beta", and
    // bytes above 127 also act as separators.
    return !IsDigit(c) && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z');
}

// The next part of a version from pos, separators ('.', '-', ...) skipped: a run of digits or
// a run of letters; empty at the end.
std::string_view NextPart(std::string_view text, size_t& pos)
{
    while (pos < text.size() && IsSeparator(text[pos]))
        ++pos;
    const size_t start = pos;
    const bool digits = pos < text.size() && IsDigit(text[pos]);
    // A run also ends where the kind changes, so "14b" gives "14" on one call and "b" on the next,
    // with no separator between them.
    while (pos < text.size() && !IsSeparator(text[pos]) && IsDigit(text[pos]) == digits)
        ++pos;
    return text.substr(start, pos - start);
}

int CompareNumbers(std::string_view a, std::string_view b)
{
    // Leading zeros are dropped, and the min() turns an all-zero run into an empty one. A shorter
    // digit run is then the smaller number: "9" against "14" gives sizes 1 and 2, so -1. "007"
    // equals "7".
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

int CompareFirmwareVersions(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        const std::string_view pa = NextPart(a, i);
        const std::string_view pb = NextPart(b, j);
        if (pa.empty() || pb.empty())
            return pa.empty() == pb.empty() ? 0 : (pa.empty() ? -1 : 1);
        const bool aDigits = IsDigit(pa.front());
        const bool bDigits = IsDigit(pb.front());
        int order = 0;
        if (aDigits && bDigits)
            order = CompareNumbers(pa, pb);
        else if (aDigits != bDigits)
            order = aDigits ? 1 : -1;  // "2.1" after "2.beta"
        else
            order = pa.compare(pb);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
}
