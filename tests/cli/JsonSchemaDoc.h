#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

// The fields docs/qvclock-json.md lists for each command, read from its tables, and the fields
// a JSON line carries, so that tests hold the code and the document to each other.

// Field name (nested ones as "display.colon") -> documented type.
using SchemaFields = std::map<std::string, std::string>;

// The document's tables by section heading ("## Every line" -> "Every line").
inline std::map<std::string, SchemaFields> SchemaSections(const std::string& path)
{
    std::map<std::string, SchemaFields> sections;
    std::ifstream in(path);
    std::string heading;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            heading = line.substr(3);
            sections[heading];
            continue;
        }
        // | `name` | type | meaning |
        if (line.rfind("| `", 0) != 0)
            continue;
        const size_t nameEnd = line.find('`', 3);
        const size_t typeStart = line.find('|', nameEnd);
        const size_t typeEnd = line.find('|', typeStart + 1);
        if (nameEnd == std::string::npos || typeEnd == std::string::npos)
            continue;
        std::string type = line.substr(typeStart + 1, typeEnd - typeStart - 1);
        type = type.substr(type.find_first_not_of(' '));
        type = type.substr(0, type.find_last_not_of(' ') + 1);
        sections[heading][line.substr(3, nameEnd - 3)] = type;
    }
    return sections;
}

// The fields a command's lines may carry: those of every line, the outcome for every command
// but scan, and those of each section whose heading names the command ("## `set`").
inline SchemaFields DocumentedFields(const std::map<std::string, SchemaFields>& sections, const std::string& command)
{
    SchemaFields fields;
    for (const auto& [heading, section] : sections) {
        const bool applies = heading == "Every line" || (heading == "Every line but a scan's" && command != "scan")
                             || heading.find("`" + command + "`") != std::string::npos;
        if (applies)
            fields.insert(section.begin(), section.end());
    }
    return fields;
}

// Whether a value is of a documented type.
inline bool HasSchemaType(const QJsonValue& value, const std::string& type)
{
    if (type == "string")
        return value.isString();
    if (type == "boolean")
        return value.isBool();
    if (type == "number")
        return value.isDouble();
    if (type == "integer")
        return value.isDouble() && value.toDouble() == static_cast<double>(value.toInteger());
    if (type == "object")
        return value.isObject();
    if (type == "array of strings") {
        if (!value.isArray())
            return false;
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isString())
                return false;
        }
        return true;
    }
    return false;
}

// Every field of an object, nested ones as "outer.inner", with its value.
inline std::map<std::string, QJsonValue> FlatFields(const QJsonObject& object, const std::string& prefix = "")
{
    std::map<std::string, QJsonValue> fields;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string name = prefix + it.key().toStdString();
        fields[name] = it.value();
        if (it.value().isObject())
            fields.merge(FlatFields(it.value().toObject(), name + "."));
    }
    return fields;
}
