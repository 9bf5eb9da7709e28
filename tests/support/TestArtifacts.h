// Pictures that the tests save for a person to look at go to one folder of the build,
// build/<preset>/test-artifacts, never into the folder a test program runs in.
#pragma once

#include <string>

// The folder, made when missing.
std::string TestArtifactsFolder();

#ifdef QT_CORE_LIB
#include <QString>

// The path of the picture `name` in the folder, for Qt's image writers.
inline QString TestArtifactPath(const QString& name) {
  return QString::fromStdString(TestArtifactsFolder()) + '/' + name;
}
#endif
