// The registry stand-in: a per-user store of keys holding named string
// values, kept in one text file, $XDG_CONFIG_HOME/vellora3/registry.ini.
//
// A key is named by its full path, the root and the subkeys joined by '\'
// ("HKEY_CURRENT_USER\Software\Corvanth Games"); key names compare ignoring
// ASCII case, as the original platform's keys do, value names exactly. The
// file holds one "[key path]" line per key followed by its "name=value"
// lines; '\', '=' (in names), CR and LF are written escaped with '\'. Both
// roots live in the one per-user file.
//
// The file is read once and kept: later calls only look at its identity
// (inode, size, modification time) and read it again when another process
// changed it. A change rewrites the file whole (through a temporary file and
// a rename) under an advisory lock, so several processes can share it;
// changes made inside a batch (BeginBatch .. EndBatch, or a Batch object)
// are written once, at its end, over what the file holds by then.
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

// Inside a batch, CreateKey and SetString change what this process reads at
// once and cannot fail for the store; EndBatch writes the batch's changes,
// false when the store cannot be written. Batches nest: the outermost end
// writes.
void BeginBatch();
bool EndBatch();

class Batch {
public:
    Batch() { BeginBatch(); }
    ~Batch() { EndBatch(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
};

} // namespace Registry
} // namespace Platform
