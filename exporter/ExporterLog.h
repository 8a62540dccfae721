#pragma once

#include "exporter/ExporterOptions.h"

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

// The exporter's log on standard error, one line per event: logfmt
// (ts=... level=info msg="..." key=value) or one JSON object. Clock texts in values are
// escaped either way: logfmt quotes and escapes them, control bytes as \xNN.
class ExporterLog final {
public:
    using Field = std::pair<std::string_view, std::string>;

    ExporterLog(std::ostream& out, LogLevel level, LogFormat format) : out_(out), level_(level), format_(format) {}

    bool Enabled(LogLevel level) const { return level >= level_; }
    void Write(LogLevel level, std::string_view message, std::initializer_list<Field> fields = {});
    void Debug(std::string_view message, std::initializer_list<Field> fields = {}) { Write(LogLevel::Debug, message, fields); }
    void Info(std::string_view message, std::initializer_list<Field> fields = {}) { Write(LogLevel::Info, message, fields); }
    void Warn(std::string_view message, std::initializer_list<Field> fields = {}) { Write(LogLevel::Warn, message, fields); }
    void Error(std::string_view message, std::initializer_list<Field> fields = {}) { Write(LogLevel::Error, message, fields); }

private:
    std::ostream& out_;
    LogLevel level_;
    LogFormat format_;
};

// A value as logfmt writes it: bare when it holds no blank, '=', '"' or control byte, else
// quoted with '"' and '\' escaped and control bytes as \xNN.
std::string LogfmtValue(std::string_view value);
