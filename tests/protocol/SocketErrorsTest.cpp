/*
 * Checks SocketErrorTable: its 90 rows appear in a fixed code order, and the unknown row (-1)
 * comes last. LookupSocketError returns a reference into that table, falling back to the unknown
 * row. WsaCodeFromErrno maps POSIX errno values to these codes, and every mapped code must have
 * its own row. DescriptionOf scans the table on its own, so text checks do not depend on the
 * lookup under test.
 */
#include "protocol/SocketErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> ExpectedCodes()
{
    // 6 single codes, plus 37, 3, 12 and 31 in ranges, plus -1, gives the 90 rows in table order.
    std::vector<int32_t> codes = {10004, 10009, 10013, 10014, 10022, 10024};
    for (int32_t c = 10035; c <= 10071; ++c)
        codes.push_back(c);
    for (int32_t c = 10091; c <= 10093; ++c)
        codes.push_back(c);
    for (int32_t c = 10101; c <= 10112; ++c)
        codes.push_back(c);
    for (int32_t c = 11001; c <= 11031; ++c)
        codes.push_back(c);
    codes.push_back(-1);
    return codes;
}

const char* DescriptionOf(int32_t code)
{
    // A plain linear scan that returns null for an absent code, so a missing row shows as a null
    // mismatch.
    for (const SocketErrorRow& row : SocketErrorTable) {
        if (row.code == code)
            return row.description;
    }
    return nullptr;
}

TEST(SocketErrorTable, holdsNinetyCodesInSearchOrder)
{
    const std::vector<int32_t> expected = ExpectedCodes();
    // A size mismatch stops the test before expected[i] could be read past its end.
    ASSERT_EQ(expected.size(), static_cast<size_t>(kSocketErrorRows));
    std::set<std::string> texts;
    for (int i = 0; i < kSocketErrorRows; ++i) {
        EXPECT_EQ(SocketErrorTable[i].code, expected[i]) << "row " << i;
        ASSERT_NE(SocketErrorTable[i].description, nullptr);
        const size_t length = std::strlen(SocketErrorTable[i].description);
        EXPECT_GT(length, 0u) << "row " << i;
        EXPECT_LE(length, 255u) << "row " << i;
        texts.insert(SocketErrorTable[i].description);
    }
    // Two pairs of codes share their texts; every other text is distinct.
    EXPECT_EQ(texts.size(), static_cast<size_t>(kSocketErrorRows - 2));
    EXPECT_STREQ(DescriptionOf(10102), DescriptionOf(10110));
    EXPECT_STREQ(DescriptionOf(10103), DescriptionOf(10111));
}

TEST(SocketErrorTable, tellingRowsAreExact)
{
    struct Row {
        int32_t code;
        const char* text;
    };
    const Row rows[] = {
        {10035, "A non-blocking socket operation could not be completed immediately."},
        {10054, "An existing connection was forcibly closed by the remote host."},
        {10060,
         "A connection attempt failed because the connected party did not properly respond after a period of "
         "time, or established connection failed because connected host has failed to respond."},
        {10061, "No connection could be made because the target machine actively refused it."},
        {10065, "A socket operation was attempted to an unreachable host."},
        {11001, "No such host is known."},
        {-1, "Unknown Windows Socket Error."},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(DescriptionOf(row.code), row.text) << row.code;
}

TEST(LookupSocketError, findsCodeOrFallsBackToUnknownRow)
{
    EXPECT_EQ(LookupSocketError(10061).code, 10061);
    EXPECT_STREQ(LookupSocketError(10061).description,
                 "No connection could be made because the target machine actively refused it.");
    // Pointers are compared, so the lookup must return the table's own rows, not copies.
    EXPECT_EQ(&LookupSocketError(10004), &SocketErrorTable[0]);
    // The row before last is 11031, the last real code.
    EXPECT_EQ(&LookupSocketError(11031), &SocketErrorTable[kSocketErrorRows - 2]);
    // Codes in the gaps, outside the table and at the extremes all land on the last, unknown row.
    for (int32_t code : {0, 12345, -1, 10000, 10072, 10100, 11032, INT32_MIN}) {
        EXPECT_EQ(&LookupSocketError(code), &SocketErrorTable[kSocketErrorRows - 1]) << code;
        EXPECT_STREQ(LookupSocketError(code).description, "Unknown Windows Socket Error.");
    }
}

TEST(WsaCodeFromErrno, mapsSocketErrnoValues)
{
    struct Pair {
        int err;
        int32_t code;
    };
    // Where EWOULDBLOCK and EAGAIN share a value, both rows test the same mapping.
    const Pair pairs[] = {
        {0, 0},
        {ECONNREFUSED, 10061},
        {ETIMEDOUT, 10060},
        {EHOSTUNREACH, 10065},
        {ECONNRESET, 10054},
        {EWOULDBLOCK, 10035},
        {EAGAIN, 10035},
        {EINPROGRESS, 10035},
        {EPIPE, 10057},  // a send on a connection refused or dropped
        {ENOENT, -1},
        {-5, -1},
    };
    for (const Pair& pair : pairs)
        EXPECT_EQ(WsaCodeFromErrno(pair.err), pair.code) << "errno " << pair.err;
}

TEST(WsaCodeFromErrno, everyMappedCodeHasItsOwnRow)
{
    // A code without a row would be reported with the unknown row's text.
    for (int err = 1; err < 256; ++err) {
        // -1 means unmapped; every other result must find its own row rather than fall back.
        const int32_t code = WsaCodeFromErrno(err);
        if (code != -1) {
            EXPECT_EQ(LookupSocketError(code).code, code) << "errno " << err << ' ' << std::strerror(err);
        }
    }
}

}  // namespace
