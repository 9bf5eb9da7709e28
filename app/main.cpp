// Program entry: creates the application and the main window, then runs the event loop.
#include <QApplication>
#include <QLabel>

#include "KVAudioChain.h"
#include "NXWaterfall.h"
#include "VCLGraphics.h"

int main(int argc, char* argv[]) {
  // Stream types and component classes first: the main window's form creates them by name.
  KVRegisterAudioChain();
  NXRegisterWaterfall();
  QApplication application(argc, argv);
  LoadSysColorsFromPalette(QApplication::palette());
  QLabel window(QStringLiteral("Veltrano is starting…"));
  window.setWindowTitle(QStringLiteral("Veltrano"));
  window.resize(480, 160);
  window.setAlignment(Qt::AlignCenter);
  window.show();
  return application.exec();
}
