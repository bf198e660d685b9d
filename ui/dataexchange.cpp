// Dialog data exchange and validation.
#include "ui/dataexchange.h"

#include "common/decimaltext.h"
#include "common/stringtable.h"
#include "server/stringids.h"
#include "ui/uitext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>

#include <cerrno>
#include <cstdlib>

namespace {

// Moves values between dialog fields and Qt controls in one of two directions and checks what was
// typed. UpdateData makes one CDataExchange and hands it to the caller's function, whose DDX_ and
// DDV_ calls share it: once a failure is recorded, the later calls return at once. A DDV_ check
// gets no control, so it must follow the DDX_ call of the control it judges, or Fail puts the
// focus elsewhere. Numbers are parsed into a local variable first, so a field keeps its old value
// when its text is refused.
std::string Trimmed(const QLineEdit* edit) {
    return FromQt(edit->text().trimmed());
}

// The text as a whole decimal integer in [lo, hi]; false when it is anything else.
bool ParseInteger(const std::string& text, long long lo, long long hi, long long& out) {
    if (text.empty())
        return false;
    // strtoll reports overflow through errno but does not clear it, so a value left by an earlier
    // call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Without digits strtoll leaves end at the start of the text, so "abc" fails on a leftover
    // character just as "12x" does.
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

template <typename T> void ExchangeInteger(CDataExchange& dx, QLineEdit* edit, T& value) {
    if (dx.Failed())
        return;
    dx.PrepareCtrl(edit);
    if (!dx.m_bSaveAndValidate) {
        edit->setText(QString::number(static_cast<long long>(value)));
        return;
    }
    long long v = 0;
    // The limits of the field's own type bound the text, so the cast below loses nothing: "70000"
    // for a std::uint16_t fails here instead of becoming 4464.
    if (!ParseInteger(Trimmed(edit), std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                      v)) {
        dx.Fail(LoadString(AFX_IDP_PARSE_INT));
        return;
    }
    value = static_cast<T>(v);
}

// The user's decimal separator, when it is not '.'.
QString LocaleDecimalPoint() {
    const QString point = QLocale().decimalPoint();
    return point == QLatin1String(".") ? QString() : point;
}

// A number as the user writes it: "%g", with the locale's decimal separator.
std::string NumberText(double v) {
    QString text = ToQt(FormatDecimal(v));
    if (const QString point = LocaleDecimalPoint(); !point.isEmpty())
        text.replace(QLatin1Char('.'), point);
    return FromQt(text);
}

// The whole text as a number, with '.' or the locale's decimal separator; no group
// separators, which would make "1.000" mean a thousand in one locale and one in another.
bool ParseNumber(QString text, double& out) {
    if (const QString point = LocaleDecimalPoint(); !point.isEmpty()) {
        // With a decimal comma, "1,5" becomes "1.5" below and "1.5" passes unchanged. Text with
        // both marks, such as "1.234,5", is refused because it could only be read by guessing at a
        // group separator.
        if (text.contains(point) && text.contains(QLatin1Char('.')))
            return false;
        text.replace(point, QLatin1String("."));
    }
    return ParseDecimal(FromQt(text), out);
}

} // namespace

void CDataExchange::Fail(const std::string& message) {
    if (!message.empty())
        platform::AfxMessageBox(message, platform::MB_ICONEXCLAMATION);
    // m_last is null when a check fails before a control was prepared; the exchange then still
    // fails, but the focus stays where it was.
    if (m_last) {
        m_last->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(m_last))
            edit->selectAll();
    }
    m_failed = true;
}

void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::string& value) {
    if (dx.Failed())
        return;
    dx.PrepareCtrl(edit);
    // The text is taken as typed, outer spaces included, whereas the number overloads trim it
    // first.
    if (dx.m_bSaveAndValidate)
        value = FromQt(edit->text());
    else
        edit->setText(ToQt(value));
}

void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::int16_t& value) {
    ExchangeInteger(dx, edit, value);
}
void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::uint16_t& value) {
    ExchangeInteger(dx, edit, value);
}
void DDX_Text(CDataExchange& dx, QLineEdit* edit, std::int32_t& value) {
    ExchangeInteger(dx, edit, value);
}

void DDX_Text(CDataExchange& dx, QLineEdit* edit, double& value) {
    if (dx.Failed())
        return;
    dx.PrepareCtrl(edit);
    if (!dx.m_bSaveAndValidate) {
        edit->setText(ToQt(NumberText(value)));
        return;
    }
    double v = 0;
    if (!ParseNumber(edit->text().trimmed(), v)) {
        dx.Fail(LoadString(AFX_IDP_PARSE_REAL));
        return;
    }
    value = v;
}

// A nonzero value checks the box, but reading it back gives TRUE or FALSE, so a field holding 2
// returns as TRUE.
void DDX_Check(CDataExchange& dx, QCheckBox* box, BOOL& value) {
    if (dx.Failed())
        return;
    dx.PrepareCtrl(box);
    if (dx.m_bSaveAndValidate)
        value = box->isChecked() ? TRUE : FALSE;
    else
        box->setChecked(value != FALSE);
}

void DDX_CBIndex(CDataExchange& dx, QComboBox* combo, int& index) {
    if (dx.Failed())
        return;
    dx.PrepareCtrl(combo);
    if (dx.m_bSaveAndValidate)
        index = combo->currentIndex();
    else
        combo->setCurrentIndex(index);
}

void DDV_MinMaxInt(CDataExchange& dx, long long value, long long minVal, long long maxVal) {
    // Both bounds are allowed values. Nothing is checked while the controls are being filled, so a
    // stored value out of range is shown without a message.
    if (dx.Failed() || !dx.m_bSaveAndValidate || (value >= minVal && value <= maxVal))
        return;
    dx.Fail(FormatFrameworkText(LoadString(AFX_IDP_PARSE_INT_RANGE), std::to_string(minVal),
                                std::to_string(maxVal)));
}

void DDV_MinMaxDouble(CDataExchange& dx, double value, double minVal, double maxVal) {
    if (dx.Failed() || !dx.m_bSaveAndValidate || (value >= minVal && value <= maxVal))
        return;
    dx.Fail(FormatFrameworkText(LoadString(AFX_IDP_PARSE_REAL_RANGE), NumberText(minVal),
                                NumberText(maxVal)));
}

void DDV_MaxChars(CDataExchange& dx, const std::string& value, int maxChars) {
    // The limit is compared with the bytes of the std::string, which need not equal the number of
    // characters on screen.
    if (dx.Failed() || !dx.m_bSaveAndValidate || static_cast<long long>(value.size()) <= maxChars)
        return;
    dx.Fail(FormatFrameworkText(LoadString(AFX_IDP_PARSE_STRING_SIZE), std::to_string(maxChars)));
}

BOOL UpdateData(bool saveAndValidate, const std::function<void(CDataExchange&)>& doDataExchange) {
    CDataExchange dx(saveAndValidate);
    doDataExchange(dx);
    return dx.Failed() ? FALSE : TRUE;
}

std::string FormatFrameworkText(const std::string& text, const std::string& arg1,
                                const std::string& arg2) {
    std::string out;
    // One pass over the text, so a "%2" inside arg1 is not replaced in turn. "%1 to %2" with "0"
    // and "9" gives "0 to 9"; a "%" before anything else is copied as it is.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out += text[i + 1] == '1' ? arg1 : arg2;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
