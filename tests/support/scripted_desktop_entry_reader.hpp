#pragma once
// A desktop entry reader that reads nothing itself: the test states how the
// desktop reads each entry text (an application with its keys, a hidden one),
// and any other text is one the desktop would not start. For tests of which
// entry counts and what is made of its keys, without the desktop's library.
// The desktop's own reading is tested on its own (tests/tools).

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "native/platform/desktop_entry_reader.hpp"
#include "native/platform/platform_facts.hpp"

namespace velmar::test {

class ScriptedDesktopEntryReader final : public platform::DesktopEntryReader {
 public:
  using Keys = std::map<std::string, std::string, std::less<>>;

  // The text `text` is an application with the keys `keys`.
  void application(std::string text, Keys keys = {}) { script(std::move(text), {false, std::move(keys)}); }
  // The text `text` is a hidden application.
  void hidden(std::string text) { script(std::move(text), {true, {}}); }

  [[nodiscard]] std::optional<platform::DesktopEntryReading> read(std::string_view text) const override {
    const std::scoped_lock lock(mutex_);
    auto found = readings_.find(text);
    if (found == readings_.end()) return std::nullopt;
    return found->second;
  }

  // `facts` with this reader as the desktop's.
  [[nodiscard]] platform::PlatformFacts with(platform::PlatformFacts facts) const {
    facts.desktop_entry_reader = this;
    return facts;
  }

 private:
  void script(std::string text, platform::DesktopEntryReading reading) {
    const std::scoped_lock lock(mutex_);
    readings_.insert_or_assign(std::move(text), std::move(reading));
  }

  mutable std::mutex mutex_;
  std::map<std::string, platform::DesktopEntryReading, std::less<>> readings_;
};

}  // namespace velmar::test
