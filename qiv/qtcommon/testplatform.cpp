// For tests only: the description of a platform plugin named "qivtest"
// and "wayland-qivtest" (a Wayland platform by its name), which no Qt has. The build puts it in "platforms" beside the
// display test, where Qt looks for plugins too; it is never loaded.
#include <QObject>

class TTestPlatform : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "testplatform.json")
};

#include "testplatform.moc"
