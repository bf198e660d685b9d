// Text between the program's byte strings and Qt's widgets.
#pragma once

#include <QString>

#include <string>

// Bytes as UTF-8 when they are valid UTF-8, else each byte as its Windows-1252 character.
QString ToQt(const std::string& bytes);
// A widget's text as UTF-8 bytes.
std::string FromQt(const QString& text);
