// Tab stops of radio button groups.
#include "ui/radiogroup.h"

#include <QRadioButton>

void TabToCheckedRadio(const std::vector<QRadioButton*>& group) {
    // Only the stop takes the focus by Tab; the others still by click and by the arrow
    // keys, which move within an exclusive group whatever the focus policy.
    const auto update = [group] {
        QRadioButton* stop = nullptr;
        for (QRadioButton* radio : group) {
            if (radio->isChecked())
                stop = radio;
        }
        for (QRadioButton* radio : group) {
            if (!stop && radio->isEnabled())
                stop = radio;
        }
        for (QRadioButton* radio : group)
            radio->setFocusPolicy(radio == stop ? Qt::StrongFocus : Qt::ClickFocus);
    };
    for (QRadioButton* radio : group)
        QObject::connect(radio, &QRadioButton::toggled, radio, update);
    update();
}
