#pragma once

#include <string>
#include <string_view>
#include <vector>

// Comma-separated values as RFC 4180 writes them: a field that holds a comma, a quote, a
// carriage return or a line feed is quoted, quotes inside doubled; records end in CR LF.
// Text fields are written so that a spreadsheet never runs them as a formula.

// A text field as a spreadsheet takes it for text: one that begins with '=', '+', '-', '@',
// a tab or a carriage return gets a single quote in front (OWASP's advice on CSV injection).
std::string CsvText(std::string_view text);

// One record, its CR LF included. Every field is text (see CsvText) except those whose indexes
// numberFields lists: numbers this program wrote itself (a negative offset), written as they are.
std::string CsvRecord(const std::vector<std::string>& fields, const std::vector<size_t>& numberFields = {});

// Reads the records of a text (CR LF or LF line ends; a last record without one). False when a
// quoted field is not closed or a quote stands inside an unquoted field.
bool ParseCsv(std::string_view text, std::vector<std::vector<std::string>>& records);

// The UTF-8 form of single-byte (Latin-1) text: what a clock sends, for files and output that
// are UTF-8.
std::string Utf8FromLatin1(std::string_view text);
