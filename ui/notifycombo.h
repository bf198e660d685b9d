// CNotifyComboBox: a combo box that reports when its list drops down and closes up.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QTimer>

class CNotifyComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CNotifyComboBox(QWidget* parent = nullptr) : QComboBox(parent) {
        // Qt closes the list before it stores the item picked there (by click or Enter),
        // and then reports the pick as activated: the close-up waits for it.
        connect(this, &QComboBox::activated, this, [this] {
            if (m_closing) {
                m_closing = false;
                emit CloseUp();
            } else if (!view()->isVisible()) {
                // Picked with the keys or the wheel while the list was closed.
                emit CloseUp();
            }
        });
    }

    void showPopup() override {
        emit DropDown();
        QComboBox::showPopup();
    }
    void hidePopup() override {
        // Qt also calls this when the box is hidden with its list closed: nothing closed up.
        const bool shown = view()->isVisible();
        QComboBox::hidePopup();
        if (!shown || m_closing)
            return;
        m_closing = true;
        // Closed without a pick (Escape, a click elsewhere): the close-up follows at once
        // after the event that closed the list.
        QTimer::singleShot(0, this, [this] {
            if (!m_closing)
                return;
            m_closing = false;
            emit CloseUp();
        });
    }

signals:
    // Before the list shows (CBN_DROPDOWN), so the handler can fill it.
    void DropDown();
    // After the list closed, with the item picked there already current (CBN_CLOSEUP); also
    // after the keys or the wheel changed the item while the list was closed.
    void CloseUp();

private:
    bool m_closing = false;
};
