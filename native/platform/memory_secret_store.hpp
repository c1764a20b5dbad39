/*
 * Keeps one optional string behind a mutex, so calls from several threads take turns; a read
 * returns a copy, or an empty optional before the first write and after a remove, which succeeds
 * even with nothing stored.
 */
#pragma once
// A secret store held in memory, for unit tests.

#include <mutex>

#include "native/platform/secret_store.hpp"

namespace velmar::platform {

class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> read() override {
    std::lock_guard lock(mutex_);
    return data_;
  }
  Status write(std::string_view data) override {
    std::lock_guard lock(mutex_);
    data_ = std::string(data);
    return {};
  }
  Status remove() override {
    std::lock_guard lock(mutex_);
    data_.reset();
    return {};
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> data_;
};

}  // namespace velmar::platform
