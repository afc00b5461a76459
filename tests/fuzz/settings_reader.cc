// The settings reader over arbitrary file bytes, block after block to the
// end as the check run calls it: no read may overrun a field, leave the
// record inconsistent or keep the walk from ending.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sandbox.h"
#include "settings_walk.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sandbox::make();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sandbox::clean();
  sandbox::write(walk::kSettingsFile, data, size);
  std::vector<std::string> names;
  walk::read_all(size, &names);
  // The reader never changes the file.
  FUZZ_CHECK(sandbox::read(walk::kSettingsFile) ==
             std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
