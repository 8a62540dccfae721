#pragma once

#include <string>
#include <string_view>
#include <vector>

// Comma-separated values as RFC 4180 writes them: a field that holds a comma, a quote, a
// carriage return or a line feed is quoted, quotes inside doubled; records end in CR LF.

// One record, its CR LF included.
std::string CsvRecord(const std::vector<std::string>& fields);

// Reads the records of a text (CR LF or LF line ends; a last record without one). False when a
// quoted field is not closed or a quote stands inside an unquoted field.
bool ParseCsv(std::string_view text, std::vector<std::vector<std::string>>& records);

// The UTF-8 form of single-byte (Latin-1) text: what a clock sends, for files and output that
// are UTF-8.
std::string Utf8FromLatin1(std::string_view text);
