// CNotifyComboBox: a combo box that reports when its list drops down and closes up.
#pragma once

#include <QComboBox>

class CNotifyComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CNotifyComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}

    void showPopup() override {
        emit DropDown();
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        emit CloseUp();
    }

signals:
    // Before the list shows (CBN_DROPDOWN), so the handler can fill it.
    void DropDown();
    // After the list closed (CBN_CLOSEUP).
    void CloseUp();
};
