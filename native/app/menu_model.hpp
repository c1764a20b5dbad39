#pragma once
// The tray's menu as data: the host says what the menu holds, a backend shows
// it with its desktop's means and reports the items chosen by their ids. The
// model may change at any time; the backend then brings what the desktop
// shows up to date.

#include <string>
#include <utility>
#include <vector>

namespace velmar::app {

struct MenuItem {
  enum class Kind : unsigned char {
    action,     // a label the user can choose: reported by its id
    text,       // a line of text only (a figure, a state): never reported
    separator,  // a line between groups; no id, no label
  };
  Kind kind = Kind::action;
  std::string id;     // unique in its menu; empty for a separator
  std::string label;  // as shown, in the language of the moment
  bool enabled = true;

  bool operator==(const MenuItem&) const = default;

  static MenuItem action(std::string id, std::string label, bool enabled = true) {
    return {Kind::action, std::move(id), std::move(label), enabled};
  }
  static MenuItem text(std::string id, std::string label) {
    return {Kind::text, std::move(id), std::move(label), false};
  }
  static MenuItem separator() { return {Kind::separator, {}, {}, false}; }
};

// The tray icon and its menu.
struct TrayModel {
  std::string id;         // the icon's id on the desktop (fixed for the life of the icon)
  std::string icon_name;  // a themed icon's name (fixed for the life of the icon)
  // The icon's title or tooltip, where the desktop's tray shows one.
  std::string title;
  // A short text beside the icon, where the desktop's tray shows one; empty
  // for none.
  std::string label;
  std::vector<MenuItem> items;
  // The item the icon's secondary activation (a middle click) chooses, where
  // the desktop offers one; empty for none.
  std::string secondary_item;

  bool operator==(const TrayModel&) const = default;
};

}  // namespace velmar::app
