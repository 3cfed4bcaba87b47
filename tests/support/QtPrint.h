#pragma once
// Readable failure messages for Qt texts: GoogleTest prints a QString as its UTF-8 text.
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
