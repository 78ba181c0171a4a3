// Fuzz harness of the key-script parser: every key is one character or a named key, and a
// refused script says why.
#include <set>
#include <string>

#include "fuzz_check.h"
#include "platform/headless/key_script.h"
#include "platform/keys.h"

using namespace backlaue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::set<std::string> kNamedKeys = {
      kKeyEnter, kKeyEsc,  kKeyBackspace, kKeyTab,  kKeyUp,  kKeyDown, kKeyLeft,
      kKeyRight, kKeyPgUp, kKeyPgDn,      kKeyHome, kKeyEnd, kKeyIns,  kKeyDel};
  const std::string_view text = InputText(data, size);
  const auto keys = ParseKeyScript(text);
  if (!keys) {
    FuzzCheck(!keys.error.empty(), "a refused script without a reason");
    return 0;
  }
  FuzzCheck(keys.value->size() <= size, "more keys than characters");
  for (const std::string& key : *keys) {
    FuzzCheck(key.size() == 1 || kNamedKeys.count(key) == 1,
              "a key that is neither a character nor named");
  }
  return 0;
}
