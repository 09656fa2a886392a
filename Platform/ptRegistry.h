// The registry stand-in: a per-user store of keys holding named string
// values, kept in one text file, $XDG_CONFIG_HOME/vellora3/registry.ini.
//
// A key is named by its full path, the root and the subkeys joined by '\'
// ("HKEY_CURRENT_USER\Software\Corvanth Games"); key names compare ignoring
// ASCII case, as the original platform's keys do, value names exactly. The
// file holds one "[key path]" line per key followed by its "name=value"
// lines; '\', '=' (in names), CR and LF are written escaped with '\'. Every
// call reads the file and every change rewrites it whole (through a
// temporary file and a rename) under an advisory lock, so several processes
// can share it. Both roots live in the one per-user file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Platform {
namespace Registry {

using ValueList = std::vector<std::pair<std::string, std::string>>;

// The store's file; XDG_CONFIG_HOME is read at each call.
std::string GetStorePath();

bool KeyExists(const std::string& key);
// Creates the key (and the keys above it); true when it exists afterwards.
// Fails for an empty name, an empty path component or control characters,
// and when the store cannot be written.
bool CreateKey(const std::string& key);
// The key's values in the order they were first written; false when the key
// does not exist.
bool GetValues(const std::string& key, ValueList& values);
// Sets or replaces a value; false when the key does not exist or the store
// cannot be written.
bool SetString(const std::string& key, const std::string& name, const std::string& value);

} // namespace Registry
} // namespace Platform
