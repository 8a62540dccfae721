#pragma once

#include <string>

// The user's folders by the XDG base directory rules: a variable's value when it is an
// absolute path, else its default under the home folder ($HOME, or the password entry's).
// Both are empty when no home folder is known.
//   UserDataFolder("x")   $XDG_DATA_HOME/x, default ~/.local/share/x
//   UserStateFolder("x")  $XDG_STATE_HOME/x, default ~/.local/state/x
std::string UserDataFolder(const std::string& name);
std::string UserStateFolder(const std::string& name);

// True when path names a directory (following links).
bool IsDirectory(const std::string& path);

// Creates the folder and each missing parent with mode 0700 (an existing one keeps its
// mode). True when path is a directory afterwards; false with errno set otherwise.
bool MakeUserFolder(const std::string& path);
