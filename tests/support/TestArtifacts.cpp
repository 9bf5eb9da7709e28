#include "TestArtifacts.h"

#include <filesystem>

std::string TestArtifactsFolder() {
  // The build names the folder; only this file sees it, so that the test programs' own objects
  // do not depend on where the build folder is.
  const std::filesystem::path folder = VELTRANO_TEST_ARTIFACTS;
  std::error_code ignored;  // a folder that cannot be made shows as a picture that is not saved
  std::filesystem::create_directories(folder, ignored);
  return folder.string();
}
