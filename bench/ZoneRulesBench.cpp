// How many zones of a zone database give the right transitions of a year through the host
// time-zone rules: for each zone, the transitions that the rules the utility reads (standard
// offset, daylight bias, daylight and standard transition rules) imply for the year, against
// the zone's own transitions of that year as the C library computes them. With --to, every
// year from --year to --to, and each zone's worst year.
//
//     zone_rules_bench [--zoneinfo DIR] [--year Y] [--to Y2] [--list]
#include "platform/core/HostZoneRules.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One change of UTC offset: the UTC instant and the offsets in force just before and from that
// instant on.
struct Transition {
    int64_t at = 0;  // UTC seconds
    long before = 0;  // UTC offset east, seconds
    long after = 0;
};

// Offset east of UTC, in seconds, at instant t under the current TZ; depends on TZ having been set
// and tzset called.
long OffsetAt(int64_t t)
{
    const time_t when = static_cast<time_t>(t);
    tm local{};
    localtime_r(&when, &local);
    return local.tm_gmtoff;
}

// UTC seconds at midnight of the given date plus a number of seconds, e.g. (2027, 1, 1, 0) is the
// start of 2027.
int64_t UtcSeconds(int year, int month, int day, int seconds)
{
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return static_cast<int64_t>(timegm(&t)) + seconds;
}

// Offset changes within [from, to), found hour by hour and then to the second.
std::vector<Transition> ActualTransitions(int64_t from, int64_t to)
{
    // The offset is sampled at each whole hour after from; a change found between two samples is
    // then narrowed down.
    constexpr int64_t kStep = 3600;
    std::vector<Transition> found;
    long previous = OffsetAt(from);
    // Running to to + kStep with end clamped to to makes the last, possibly shorter, step end
    // exactly at to.
    for (int64_t t = from + kStep; t < to + kStep; t += kStep) {
        const int64_t end = std::min(t, to);
        const long now = OffsetAt(end);
        if (now == previous)
            continue;
        int64_t low = end - kStep;  // offset `previous` here
        int64_t high = end;         // offset `now` here
        // Binary search that keeps low under the old offset and high under the new until they are
        // one second apart, so high is the first second of the new offset.
        while (high - low > 1) {
            const int64_t middle = low + (high - low) / 2;
            (OffsetAt(middle) == previous ? low : high) = middle;
        }
        found.push_back({high, previous, now});
        previous = now;
    }
    return found;
}

int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Day of the month of a rule's weekday in its week (5 = the last).
int RuleDay(int year, int month, int week, int weekday)
{
    tm first{};
    first.tm_year = year - 1900;
    first.tm_mon = month - 1;
    first.tm_mday = 1;
    const time_t t = timegm(&first);
    tm broken{};
    gmtime_r(&t, &broken);
    // The weekday of the 1st comes from gmtime of that day; e.g. a month starting on Wednesday (3)
    // with a Sunday rule gives (0 - 3 + 7) % 7 = 4, so day 5, and week 2 gives day 12.
    int day = 1 + (weekday - broken.tm_wday + 7) % 7 + 7 * (week - 1);
    // A week beyond the month steps back by weeks: a fifth Sunday at day 5 + 28 = 33 in a 31-day
    // month becomes 26, the last Sunday.
    while (day > DaysInMonth(year, month))
        day -= 7;
    return day;
}

int64_t RuleInstant(int year, const ZoneTransition& rule, long offsetEastBefore)
{
    const int day = RuleDay(year, rule.month, rule.week, rule.weekday);
    // The rule's time is wall clock under the offset in force before the change, so that offset is
    // subtracted: 02:00 at UTC+1 is 01:00 UTC.
    return UtcSeconds(year, rule.month, day, rule.hour * 3600 + rule.minute * 60 + rule.second) - offsetEastBefore;
}

std::vector<Transition> RuleTransitions(HostZoneRules& rules, int year, int64_t from, int64_t to)
{
    // ZoneSeconds and DstBiasSeconds are counted westward, so negating them gives offsets east,
    // the sign OffsetAt uses.
    int west = 0;
    int bias = 0;
    ZoneTransition daylight;
    ZoneTransition standard;
    // If any rule read fails, no transitions are derived; this matches a zone without transitions
    // in the year and mismatches any other.
    if (!rules.ZoneSeconds(west) || !rules.DstBiasSeconds(bias) || !rules.Rules(daylight, standard))
        return {};
    const long standardEast = -west;
    const long daylightEast = -(west + bias);
    std::vector<Transition> found;
    // Instants are generated for the year before and after too, so a rule whose UTC instant
    // crosses a year edge still lands in [from, to).
    for (int y = year - 1; y <= year + 1; ++y) {
        found.push_back({RuleInstant(y, daylight, standardEast), standardEast, daylightEast});
        found.push_back({RuleInstant(y, standard, daylightEast), daylightEast, standardEast});
    }
    std::erase_if(found, [&](const Transition& t) { return t.at < from || t.at >= to; });
    // Sorted because the standard rule may fall earlier in the year than the daylight rule.
    std::sort(found.begin(), found.end(), [](const Transition& a, const Transition& b) { return a.at < b.at; });
    return found;
}

bool IsZoneFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    // A zone file is recognised by "TZif" in its first four bytes; a file shorter than that fails
    // the read.
    return in.read(magic, sizeof magic) && std::memcmp(magic, "TZif", 4) == 0;
}

// Worst distance in seconds between matching transitions; -1 when they do not pair up.
int64_t WorstError(const std::vector<Transition>& actual, const std::vector<Transition>& rules)
{
    // Transitions are paired by position, so a different count or different offsets in any pair
    // make the zone's year a mismatch.
    if (actual.size() != rules.size())
        return -1;
    int64_t worst = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i].before != rules[i].before || actual[i].after != rules[i].after)
            return -1;
        worst = std::max<int64_t>(worst, std::llabs(actual[i].at - rules[i].at));
    }
    return worst;
}

std::string Kind(int64_t worst)
{
    return worst < 0 ? "wrong or missing transitions"
           : worst == 0 ? "exact"
           : worst <= 1 ? "off by 1 s"
           : worst <= 86400 ? "off by more than 1 s, at most a day"
                            : "off by more than a day";
}

std::string Text(const Transition& t)
{
    const time_t when = static_cast<time_t>(t.at);
    tm utc{};
    gmtime_r(&when, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    // Offsets are printed in minutes, e.g. 3600 s as 60.
    return std::string(text) + "Z " + std::to_string(t.before / 60) + "->" + std::to_string(t.after / 60) + "min";
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string root = "/usr/share/zoneinfo";
    int year = 2027;
    int lastYear = 0;
    bool list = false;
    // An unknown argument or an option without its value prints the usage and exits with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--zoneinfo" && i + 1 < argc)
            root = argv[++i];
        else if (arg == "--year" && i + 1 < argc)
            year = std::atoi(argv[++i]);
        else if (arg == "--to" && i + 1 < argc)
            lastYear = std::atoi(argv[++i]);
        else if (arg == "--list")
            list = true;
        else {
            std::fprintf(stderr, "usage: zone_rules_bench [--zoneinfo DIR] [--year Y] [--to Y2] [--list]\n");
            return 2;
        }
    }
    // A missing --to, or one before --year, leaves a single year.
    lastYear = std::max(lastYear, year);

    std::vector<std::string> zones;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it) {
        const std::string name = it->path().lexically_relative(root).string();
        // The posix and right subtrees are not entered, and localtime and posixrules are not
        // counted; is_regular_file follows symbolic links, so linked zone names count too.
        if (it->is_directory() && (name == "posix" || name == "right")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && name != "localtime" && name != "posixrules" && IsZoneFile(it->path()))
            zones.push_back(name);
    }
    std::sort(zones.begin(), zones.end());

    // TZDIR makes the C library look up TZ names under root.
    setenv("TZDIR", root.c_str(), 1);
    std::map<int, int> exactInYear;
    std::map<std::string, int> zonesByWorst;  // kind of each zone's worst year -> zones
    for (const std::string& zone : zones) {
        setenv("TZ", zone.c_str(), 1);
        // tzset makes localtime_r follow the new TZ; the rules object is then created afresh for
        // each zone.
        tzset();
        const std::unique_ptr<HostZoneRules> rules = CreateSystemZoneRules();
        int64_t zoneWorst = 0;
        for (int y = year; y <= lastYear; ++y) {
            const int64_t from = UtcSeconds(y, 1, 1, 0);
            const int64_t to = UtcSeconds(y + 1, 1, 1, 0);
            const std::vector<Transition> actual = ActualTransitions(from, to);
            const std::vector<Transition> derived = RuleTransitions(*rules, y, from, to);
            const int64_t worst = WorstError(actual, derived);
            if (worst == 0)
                ++exactInYear[y];
            // Once a year mismatches, zoneWorst becomes -1 and stays there, since a larger
            // positive worst no longer replaces it.
            if (worst < 0 || (zoneWorst >= 0 && worst > zoneWorst))
                zoneWorst = worst;
            if (list && worst != 0) {
                std::printf("%-32s %d: %s (worst %lld s)\n", zone.c_str(), y, Kind(worst).c_str(),
                            static_cast<long long>(worst));
                for (const Transition& t : actual)
                    std::printf("    zone  %s\n", Text(t).c_str());
                for (const Transition& t : derived)
                    std::printf("    rules %s\n", Text(t).c_str());
            }
        }
        // Keyed by the kind's text, so the summary lists kinds alphabetically.
        ++zonesByWorst[Kind(zoneWorst)];
    }
    std::printf("%zu zones\n", zones.size());
    for (int y = year; y <= lastYear; ++y)
        std::printf("%d: %d zones with exactly the zone's transitions\n", y, exactInYear[y]);
    std::printf("worst year of each zone, %d-%d:\n", year, lastYear);
    for (const auto& [kind, count] : zonesByWorst)
        std::printf("  %4d %s\n", count, kind.c_str());
    return 0;
}
