/*
 * Writes one log line per message, as compact JSON or as logfmt key=value pairs, stamped with UTC
 * ISO time in milliseconds and flushed at once. Message and field texts are read as Latin-1 and
 * turned into UTF-8 for JSON, while logfmt keeps the bytes and quotes values that need it.
 */
#include "exporter/ExporterLog.h"

#include "protocol/TextParsers.h"
#include "transfer/Csv.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Error and any value outside the enum both give "error".
const char* LevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warn:
        return "warn";
    case LogLevel::Error:
        break;
    }
    return "error";
}

}  // namespace

std::string LogfmtValue(std::string_view value)
{
    // An empty value is never bare, so it is written as "" rather than leaving nothing after the
    // '='.
    bool bare = !value.empty();
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        // Any space, control byte, DEL, byte 128-159, '=', quote or backslash forces quoting: "a
        // b" is written with its quotes.
        if (u <= ' ' || u == 127 || c == '=' || c == '"' || c == '\\' || (u >= 128 && u < 160))
            bare = false;
    }
    if (bare)
        return std::string(value);
    std::string quoted = "\"";
    // Control characters go through EscapedControlChars first; then each quote and backslash gets
    // a backslash before it.
    for (const char c : EscapedControlChars(value)) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

void ExporterLog::Write(LogLevel level, std::string_view message, std::initializer_list<Field> fields)
{
    if (!Enabled(level))
        return;
    const std::string ts = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    std::string line;
    if (format_ == LogFormat::Json) {
        QJsonObject o;
        o["ts"] = QString::fromStdString(ts);
        o["level"] = LevelName(level);
        o["msg"] = QString::fromStdString(Utf8FromLatin1(message));
        for (const Field& f : fields)
            o[QString::fromLatin1(f.first.data(), static_cast<qsizetype>(f.first.size()))] =
                QString::fromStdString(Utf8FromLatin1(f.second));
        line = QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    } else {
        line = "ts=" + ts + " level=" + LevelName(level) + " msg=" + LogfmtValue(message);
        for (const Field& f : fields)
            line += " " + std::string(f.first) + "=" + LogfmtValue(f.second);
    }
    // Each line is flushed so it reaches out_ before the next write.
    out_ << line << '\n' << std::flush;
}
