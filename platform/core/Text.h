#pragma once

#include <QString>

#include <string>

// Texts are single-byte: every byte maps to one character and back (Latin-1), so any byte a
// device sends is shown and sent unchanged.
inline QString Latin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string Bytes(const QString& text)
{
    const QByteArray latin1 = text.toLatin1();
    return std::string(latin1.constData(), static_cast<size_t>(latin1.size()));
}
