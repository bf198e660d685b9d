// The program's set of operator dialogs.
#include "ui/operatordialogs.h"

OperatorDialogs& GetOperatorDialogs() {
    static OperatorDialogs dialogs;
    return dialogs;
}
