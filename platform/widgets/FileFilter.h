#pragma once

#include <QString>
#include <QStringList>

#include <string>

// Qt name filters from a filter text of "Description|pattern[;pattern]|...||" pairs:
// "Intel Hex <*.Hex>|*.Hex|All Files <*.*>|*.*||" gives "Intel Hex <*.Hex> (*.[Hh][Ee][Xx])"
// and "All Files <*.*> (*)". Patterns match letters in either case and "*.*" matches every
// name, as the filter text means them.
QStringList QtNameFilters(const std::string& filter);

// The path with ".ext" appended when its file name has no extension; extension may be given
// with or without its dot, and an empty one leaves the path as it is.
QString WithDefaultExtension(const QString& path, const std::string& extension);
