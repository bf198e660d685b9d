// The volen program: the network print server.
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Volen");
    return 0;
}
