/*
 * Turns a clock's record and a status read into JSON objects, terminal text and table rows. Every
 * byte string from a clock goes through a Latin-1 conversion into QString for JSON, or through
 * TerminalText for a terminal, so each byte maps to exactly one character. StatusJson merges
 * ClockJson's fields with StatusFields', and the status's value wins on a shared key. StatusHeader
 * and StatusRow give nine columns that line up by position.
 */
#include "client/ClockResults.h"

#include "client/ClockJobs.h"
#include "protocol/ChangePacket.h"
#include "protocol/ClockStatus.h"
#include "protocol/FormatText.h"
#include "protocol/TextParsers.h"
#include "transfer/Csv.h"

#include <QString>

#include <algorithm>

namespace {

// Each byte becomes the character with the same code point (0 to 255), so a clock byte can never
// be rejected as bad UTF-8. The size is passed explicitly, so embedded NUL bytes are kept.
QString Text(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QJsonObject ClockJson(const DeviceRecord& r)
{
    QJsonObject o;
    o["ip"] = Text(r.IPAddr);
    o["mac"] = Text(r.MacAddr);
    o["serial"] = Text(r.SerialNum);
    o["name"] = Text(r.DevName);
    o["firmware"] = Text(r.FirmWareVer);
    o["dhcp"] = Text(r.DHCP);
    o["interface"] = Text(r.Interface);
    o["range"] = Text(r.Range);
    o["port"] = Text(CommandPortText(r.CMDPort));
    o["product_type"] = Text(r.ProductType);
    return o;
}

QJsonObject StatusFields(const StatusSummary& s)
{
    QJsonObject o;
    o["time"] = Text(s.clockTime);
    // offset_seconds is left out entirely when no offset was found, rather than set to zero, so a
    // consumer tests whether the key exists.
    if (s.hasOffset)
        o["offset_seconds"] = static_cast<qint64>(s.offsetSeconds);
    o["zone"] = Text(s.zone);
    o["dst_rule"] = Text(s.dstRule);
    o["dst_shift"] = Text(s.dstShift);
    QJsonObject display;
    display["intensity"] = Text(IntensityName(s.shown.intensityLevel));
    display["colon"] = ColonName(s.shown.colon);
    // Any format other than Format12 is reported as 24.
    display["format"] = s.shown.format == Format12 ? 12 : 24;
    o["display"] = display;
    QJsonObject ntp;
    ntp["update"] = s.shown.ntpUpdate;
    // The interval comes from the record's text parsed to a number, while StatusRow shows that
    // same text as it is.
    ntp["interval_hours"] = static_cast<int>(ParseDecimal(s.record.NTPInterval.c_str()));
    ntp["server"] = Text(s.shown.ntpServer);
    ntp["epoch"] = Text(s.shown.ntpEpoch);
    o["ntp"] = ntp;
    o["battery_volts"] = s.batteryVolts;
    o["firmware"] = Text(s.record.FirmWareVer);
    o["build"] = Text(s.shown.buildText);
    return o;
}

QJsonObject StatusJson(const DeviceRecord& record, const StatusSummary& s)
{
    QJsonObject o = ClockJson(record);
    o["ok"] = true;
    // On a clash the status keys overwrite the clock's: both carry "firmware", one from the device
    // record and one from the status read's record.
    const QJsonObject status = StatusFields(s);
    for (auto it = status.begin(); it != status.end(); ++it)
        o[it.key()] = it.value();
    return o;
}

std::string TerminalText(const std::string& latin1)
{
    return Utf8FromLatin1(EscapedControlChars(latin1));
}

std::string DryRunText(const std::string& ip, const std::string& name, const std::string& sent)
{
    std::string text = "# " + TerminalText(ip) + "  " + TerminalText(name) + "  would send:\n";
    // Example: "A\nB\n" gives "A" (from 0, end 1), then "B" (from 2, end 3), then stops at from 4
    // == size. A trailing newline therefore adds no empty line, and "A\nB" gives the same two
    // lines.
    for (size_t from = 0; from < sent.size();) {
        // find returns npos on the last line; min clamps it to the string's size.
        const size_t end = std::min(sent.find('\n', from), sent.size());
        text += TerminalText(sent.substr(from, end - from)) + "\n";
        from = end + 1;
    }
    return text;
}

std::vector<std::string> StatusHeader()
{
    return {"IP", "NAME", "TIME", "OFFSET", "ZONE", "DST", "NTP", "BATTERY", "FIRMWARE"};
}

std::vector<std::string> StatusRow(const std::string& ip, const std::string& name, const StatusSummary& s)
{
    return {ip,
            name,
            s.clockTime,
            s.hasOffset ? Format("%+llds", static_cast<long long>(s.offsetSeconds)) : "?",
            s.zone,
            s.dstRule.empty() ? "off" : s.dstRule,
            s.shown.ntpUpdate ? s.shown.ntpServer + " every " + s.record.NTPInterval + "h" : "off",
            Format("%.2fV", s.batteryVolts),
            s.record.FirmWareVer};
}
