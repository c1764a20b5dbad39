#pragma once
// Starting the app when the user logs in: one entry of the user's own that
// the desktop's session reads (the XDG autostart folder on Linux, a login
// item elsewhere). The app's files of the entry are its own; an entry of the
// same name that the app did not write is never changed or removed.

#include <string>

#include "native/support/result.hpp"

namespace velmar::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  Autostart() = default;
  Autostart(const Autostart&) = delete;
  Autostart& operator=(const Autostart&) = delete;
  Autostart(Autostart&&) = delete;
  Autostart& operator=(Autostart&&) = delete;

  // Starts `program` (the app's own path) hidden in the tray at login.
  virtual Status enable(const std::string& program) = 0;
  // No start at login: the app's entry is removed (nothing else is).
  virtual Status disable() = 0;
  // Whether the app's entry is there.
  virtual bool is_enabled() = 0;
};

}  // namespace velmar::platform
