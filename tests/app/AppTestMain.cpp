#include <QApplication>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// The delegate's views load the app's own QML module, as the program does.
Q_IMPORT_QML_PLUGIN(GaugewellPlugin)

// The tray backends need a widget application (the XEmbed icon is a widget); the shared test main only
// builds a QGuiApplication.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
