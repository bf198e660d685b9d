// Dialog data exchange: fields to controls and back, with the standard validation texts.
//
// A dialog's DoDataExchange lists its DDX_/DDV_ calls; UpdateData(TRUE) reads and checks
// every control in that order and stops at the first that fails, after its message box
// and with the focus on that control. Nothing is written to the fields after a failure
// that the failing control would have given.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

class QWidget;
class QLineEdit;
class QCheckBox;
class QComboBox;

class CDataExchange {
public:
    explicit CDataExchange(bool saveAndValidate) : m_bSaveAndValidate(saveAndValidate) {}

    const bool m_bSaveAndValidate;
    bool Failed() const { return m_failed; }
    // The control checked last: the one the message is about.
    QWidget* LastControl() const { return m_last; }
    void PrepareCtrl(QWidget* control) { m_last = control; }
    // Shows the message (when there is one), puts the focus on the last control, stops.
    void Fail(const std::string& message);

private:
    bool m_failed = false;
    QWidget* m_last = nullptr;
};

// Text fields.
void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::string& value);
void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::int16_t& value);
void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::uint16_t& value);
void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::int32_t& value);
void DDX_Text(CDataExchange& dx, QLineEdit* edit, double& value);
void DDX_Check(CDataExchange& dx, QCheckBox* box, BOOL& value);
// The selected index of a combo box (-1 none).
void DDX_CBIndex(CDataExchange& dx, QComboBox* combo, int& index);

// Checks after the DDX_ call of the same control.
void DDV_MinMaxInt(CDataExchange& dx, long long value, long long minVal, long long maxVal);
void DDV_MinMaxDouble(CDataExchange& dx, double value, double minVal, double maxVal);
void DDV_MaxChars(CDataExchange& dx, const std::string& value, int maxChars);

// Runs doDataExchange in the direction given; FALSE when a check failed.
BOOL UpdateData(bool saveAndValidate, const std::function<void(CDataExchange&)>& doDataExchange);

// Replaces %1 and %2 in a framework text.
std::string FormatFrameworkText(const std::string& text, const std::string& arg1,
                                const std::string& arg2 = {});
