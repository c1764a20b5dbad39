#pragma once
// How the desktop reads a desktop entry (ID.desktop): whether it would start
// the application the entry describes, and the entry's keys. The platform
// layer implements it with the desktop's own reading (GIO's on Linux), the
// one its launcher starts the entry with, so that an application is listed
// exactly when the desktop can start it.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::platform {

struct DesktopEntryReading {
  // Hidden=true: the entry is deleted for the desktop (and, found first,
  // hides the entries of the same id after it).
  bool hidden = false;
  // The keys of its [Desktop Entry] group as the desktop reads them (escapes
  // undone), without the translated ones (Name[de]).
  std::map<std::string, std::string, std::less<>> keys;
};

class DesktopEntryReader {
 public:
  virtual ~DesktopEntryReader() = default;
  DesktopEntryReader() = default;
  DesktopEntryReader(const DesktopEntryReader&) = delete;
  DesktopEntryReader& operator=(const DesktopEntryReader&) = delete;
  DesktopEntryReader(DesktopEntryReader&&) = delete;
  DesktopEntryReader& operator=(DesktopEntryReader&&) = delete;

  // The entry whose text is `text`, or nothing when the desktop would not
  // start it: not an entry the desktop can read, not an application, or a
  // TryExec or Exec program that is not there. May be called from any
  // thread.
  [[nodiscard]] virtual std::optional<DesktopEntryReading> read(std::string_view text) const = 0;
};

}  // namespace velmar::platform
