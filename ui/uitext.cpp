// Text between byte strings and Qt.
#include "ui/uitext.h"

#include "platform/textcodec.h"

QString ToQt(const std::string& bytes) {
    return platform::DecodeText(bytes);
}

std::string FromQt(const QString& text) {
    return text.toUtf8().toStdString();
}
