#pragma once

#include "protocol/DeviceRecord.h"

#include <QJsonObject>

#include <string>
#include <vector>

struct StatusSummary;

// A clock and what a command found of it, as named fields (JSON, documented in
// docs/qvclock-json.md, fields only ever added) and as text for a terminal. Clock texts are
// single-byte; the text is UTF-8.

// The fields every line about a clock carries.
QJsonObject ClockJson(const DeviceRecord& record);
// What a status read found, as named fields.
QJsonObject StatusFields(const StatusSummary& summary);
// A clock's status read: its fields with the status's.
QJsonObject StatusJson(const DeviceRecord& record, const StatusSummary& summary);

// A line of text for a terminal: UTF-8, control characters shown as EscapedControlChars
// shows them ("\x1b"), so that what a clock sent can neither drive the terminal nor break
// the line.
std::string TerminalText(const std::string& latin1);

// What a dry run prints for a clock: "# IP  NAME  would send:" and the bytes it would send,
// each of their lines shown as TerminalText shows a line.
std::string DryRunText(const std::string& ip, const std::string& name, const std::string& sent);
inline std::string DryRunText(const DeviceRecord& record, const std::string& sent)
{
    return DryRunText(record.IPAddr, record.DevName, sent);
}

// The status table's header and a clock's row.
std::vector<std::string> StatusHeader();
std::vector<std::string> StatusRow(const std::string& ip, const std::string& name, const StatusSummary& summary);
inline std::vector<std::string> StatusRow(const DeviceRecord& record, const StatusSummary& summary)
{
    return StatusRow(record.IPAddr, record.DevName, summary);
}
