#include "cli/Formats.h"

#include "protocol/ChangePacket.h"
#include "protocol/ClockStatus.h"
#include "protocol/FormatText.h"
#include "protocol/TextParsers.h"

#include <QJsonDocument>
#include <QString>

#include <algorithm>

namespace {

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

QJsonObject StatusJson(const DeviceRecord& record, const StatusSummary& s)
{
    QJsonObject o = ClockJson(record);
    o["ok"] = true;
    o["time"] = Text(s.clockTime);
    if (s.hasOffset)
        o["offset_seconds"] = static_cast<qint64>(s.offsetSeconds);
    o["zone"] = Text(s.zone);
    o["dst_rule"] = Text(s.dstRule);
    o["dst_shift"] = Text(s.dstShift);
    QJsonObject display;
    display["intensity"] = Text(IntensityName(s.shown.intensityLevel));
    display["colon"] = ColonName(s.shown.colon);
    display["format"] = s.shown.format == Format12 ? 12 : 24;
    o["display"] = display;
    QJsonObject ntp;
    ntp["update"] = s.shown.ntpUpdate;
    ntp["interval_hours"] = static_cast<int>(ParseDecimal(s.record.NTPInterval.c_str()));
    ntp["server"] = Text(s.shown.ntpServer);
    ntp["epoch"] = Text(s.shown.ntpEpoch);
    o["ntp"] = ntp;
    o["battery_volts"] = s.batteryVolts;
    o["firmware"] = Text(s.record.FirmWareVer);
    o["build"] = Text(s.shown.buildText);
    return o;
}

std::string JsonLine(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

std::string ScanCsvRecord(const DeviceRecord& r, bool terminal)
{
    const auto cell = [terminal](const std::string& text) {
        return terminal ? TerminalText(text) : Utf8FromLatin1(text);
    };
    return CsvRecord({cell(r.IPAddr), cell(r.MacAddr), cell(r.SerialNum), cell(r.DevName), cell(r.FirmWareVer),
                      cell(r.DHCP), cell(FoundBy(r))});
}

std::string TerminalText(const std::string& latin1)
{
    return Utf8FromLatin1(EscapedControlChars(latin1));
}

std::string DryRunText(const DeviceRecord& record, const std::string& sent)
{
    std::string text = "# " + TerminalText(record.IPAddr) + "  " + TerminalText(record.DevName) + "  would send:\n";
    for (size_t from = 0; from < sent.size();) {
        const size_t end = std::min(sent.find('\n', from), sent.size());
        text += TerminalText(sent.substr(from, end - from)) + "\n";
        from = end + 1;
    }
    return text;
}

std::string Table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows)
{
    // Each cell as shown: one column per character of the single-byte text, escapes included.
    const auto shown = [](const std::vector<std::string>& row) {
        std::vector<std::string> cells;
        for (const std::string& cell : row)
            cells.push_back(EscapedControlChars(cell));
        return cells;
    };
    std::vector<std::vector<std::string>> lines{shown(header)};
    for (const auto& row : rows)
        lines.push_back(shown(row));
    std::vector<size_t> widths(header.size(), 0);
    for (const auto& row : lines) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    std::string text;
    for (const auto& row : lines) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            text += Utf8FromLatin1(row[i]);
            if (i + 1 < row.size())
                text += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        text += "\n";
    }
    return text;
}

std::vector<std::string> ScanHeader()
{
    return {"IP", "MAC", "SERIAL", "NAME", "FIRMWARE", "DHCP", "INTERFACE"};
}

std::vector<std::string> ScanRow(const DeviceRecord& r)
{
    return {r.IPAddr, r.MacAddr, r.SerialNum, r.DevName, r.FirmWareVer, r.DHCP, FoundBy(r)};
}

std::vector<std::string> StatusHeader()
{
    return {"IP", "NAME", "TIME", "OFFSET", "ZONE", "DST", "NTP", "BATTERY", "FIRMWARE"};
}

std::vector<std::string> StatusRow(const DeviceRecord& record, const StatusSummary& s)
{
    return {record.IPAddr,
            record.DevName,
            s.clockTime,
            s.hasOffset ? Format("%+llds", static_cast<long long>(s.offsetSeconds)) : "?",
            s.zone,
            s.dstRule.empty() ? "off" : s.dstRule,
            s.shown.ntpUpdate ? s.shown.ntpServer + " every " + s.record.NTPInterval + "h" : "off",
            Format("%.2fV", s.batteryVolts),
            s.record.FirmWareVer};
}
