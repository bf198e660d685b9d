// Decimal numbers as stored files hold them: always with '.', whatever the process locale,
// so a value one program writes reads the same in every other.
#pragma once

#include <string>

// The value as printf's "%g" writes it in the C locale.
std::string FormatDecimal(double value);
// The number the text starts with, as atof reads it in the C locale; 0 when there is none.
double ReadDecimal(const std::string& text);
// The whole text as one finite number; false (out untouched) for anything else.
bool ParseDecimal(const std::string& text, double& out);
