#pragma once
// The one system-keychain item that holds the user's session. The platform
// layer reads, writes and deletes its bytes; errors are the keychain's own
// message (callers add their prefixes).

#include <optional>
#include <string>
#include <string_view>

#include "native/support/result.hpp"

namespace velmar::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The item's data, or nothing when there is no item.
  virtual Result<std::optional<std::string>> read() = 0;
  // Creates the item or replaces its data.
  virtual Status write(std::string_view data) = 0;
  // Deletes the item; a missing item is success.
  virtual Status remove() = 0;
};

}  // namespace velmar::platform
