// Case-insensitive sorted insertion for the sorted lists and combo boxes of the dialogs.
//
// A sorted list box orders its entries without regard to case; a new entry goes after the
// entries that compare equal to it, so equal names keep their order of arrival.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

class QComboBox;
class QListWidget;

// Compares without regard to ASCII case: <0, 0 or >0.
int CompareNoCase(const std::string& a, const std::string& b);

// Each inserts text at its sorted place and returns the index it got.
std::size_t InsertSortedNoCase(std::vector<std::string>& list, const std::string& text);
int InsertSortedNoCase(QListWidget& list, const QString& text);
int InsertSortedNoCase(QComboBox& combo, const QString& text);
