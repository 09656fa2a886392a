#include "Platform/ptRegistry.h"

#include "Platform/ptSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace Registry {

namespace {

struct Key {
    std::string m_Path;
    ValueList m_Values;
};

using Store = std::vector<Key>;

// A change kept for the end of its batch: a key made (bSet false) or a value
// set.
struct Change {
    bool bSet;
    std::string key, name, value;
};

// The file as last read or written by this process, known by its identity
// (device, inode, size, modification time): unchanged, it is not read again.
struct Cache {
    std::string path;
    bool bLoaded = false;
    dev_t nDevice = 0;
    ino_t nInode = 0;
    off_t nSize = 0;
    timespec mtime{};
    Store store;
    // Changes of the open batch, applied to the store already.
    std::vector<Change> pending;
    int nBatchDepth = 0;
};

std::recursive_mutex s_Mutex;
Cache s_Cache;

bool SameKey(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

Key* FindKey(Store& store, const std::string& path)
{
    for (Key& k : store)
        if (SameKey(k.m_Path, path))
            return &k;
    return nullptr;
}

bool ValidKeyPath(const std::string& path)
{
    if (path.empty() || path.front() == '\\' || path.back() == '\\')
        return false;
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 32 || c == 127 || (c == '\\' && i + 1 < path.size() && path[i + 1] == '\\'))
            return false;
    }
    return true;
}

std::string Escape(const std::string& text, bool bName)
{
    std::string out;
    // A name starting with '[' would read back as a key line.
    if (bName && !text.empty() && text.front() == '[')
        out += '\\';
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '=' && bName)
            out += "\\=";
        else
            out += c;
    }
    return out;
}

// Unescapes text up to an unescaped stop character (or the end); returns the
// position after it.
size_t Unescape(const std::string& line, size_t pos, char stop, std::string& out)
{
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == stop)
            return pos;
        if (c == '\\' && pos < line.size()) {
            char e = line[pos++];
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            out += c;
        }
    }
    return pos;
}

std::string StoreFolder()
{
    return GetConfigFolder() + "/vellora3";
}

void Parse(const std::string& text, Store& store)
{
    Key* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            std::string path = line.substr(1, line.size() - 2);
            current = FindKey(store, path);
            if (!current) {
                store.push_back(Key{path, {}});
                current = &store.back();
            }
            continue;
        }
        if (!current)
            continue;
        std::string name, value;
        size_t next = Unescape(line, 0, '=', name);
        Unescape(line, next, '\0', value);
        current->m_Values.emplace_back(std::move(name), std::move(value));
    }
}

// Opens (creating) the lock file beside the store and takes the lock.
int Lock(bool bExclusive, bool bCreateFolder)
{
    std::string folder = StoreFolder();
    if (bCreateFolder) {
        std::string parent = GetConfigFolder();
        ::mkdir(parent.c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
    }
    std::string path = folder + "/registry.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    while (::flock(fd, bExclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

void Unlock(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

void Load(const std::string& path, Store& store)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    Parse(text, store);
}

bool Save(const std::string& path, const Store& store)
{
    std::string text;
    for (const Key& k : store) {
        text += "[" + k.m_Path + "]\n";
        for (const auto& v : k.m_Values)
            text += Escape(v.first, true) + "=" + Escape(v.second, false) + "\n";
        text += "\n";
    }
    std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fflush(f) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Whether the file is the one the cache holds (a missing file is that of an
// empty cache).
bool IsCurrent(const Cache& cache)
{
    struct stat st;
    if (::stat(cache.path.c_str(), &st) != 0)
        return cache.bLoaded && cache.nInode == 0;
    return cache.bLoaded && st.st_dev == cache.nDevice && st.st_ino == cache.nInode && st.st_size == cache.nSize &&
           st.st_mtim.tv_sec == cache.mtime.tv_sec && st.st_mtim.tv_nsec == cache.mtime.tv_nsec;
}

void TakeIdentity(Cache& cache)
{
    struct stat st;
    if (::stat(cache.path.c_str(), &st) != 0) {
        cache.nDevice = 0;
        cache.nInode = 0;
        cache.nSize = 0;
        cache.mtime = timespec{};
        return;
    }
    cache.nDevice = st.st_dev;
    cache.nInode = st.st_ino;
    cache.nSize = st.st_size;
    cache.mtime = st.st_mtim;
}

bool ApplyCreate(Store& store, const std::string& key)
{
    bool changed = false;
    for (size_t pos = key.find('\\');; pos = key.find('\\', pos + 1)) {
        std::string path = key.substr(0, pos);
        if (!FindKey(store, path)) {
            store.push_back(Key{path, {}});
            changed = true;
        }
        if (pos == std::string::npos)
            break;
    }
    return changed;
}

bool ApplySet(Store& store, const std::string& key, const std::string& name, const std::string& value)
{
    Key* k = FindKey(store, key);
    if (!k)
        return false;
    for (auto& v : k->m_Values) {
        if (v.first == name) {
            v.second = value;
            return true;
        }
    }
    k->m_Values.emplace_back(name, value);
    return true;
}

// Brings the cache up to the file (the store path follows XDG_CONFIG_HOME,
// which may change between calls): read again when another process wrote
// it, with the open batch's changes applied again on top. Called under
// s_Mutex.
void Refresh(Cache& cache)
{
    std::string path = GetStorePath();
    if (path == cache.path && IsCurrent(cache))
        return;
    if (path != cache.path)
        cache.pending.clear();
    cache.path = path;
    int lock = Lock(false, false);
    cache.store.clear();
    Load(path, cache.store);
    TakeIdentity(cache);
    Unlock(lock);
    cache.bLoaded = true;
    for (const Change& c : cache.pending) {
        if (c.bSet)
            ApplySet(cache.store, c.key, c.name, c.value);
        else
            ApplyCreate(cache.store, c.key);
    }
}

// Writes the open changes: under the exclusive lock, the file read again when
// another process changed it, the changes applied on top and the whole
// store written once. Called under s_Mutex.
bool Commit(Cache& cache)
{
    if (cache.pending.empty())
        return true;
    int lock = Lock(true, true);
    if (lock < 0) {
        cache.pending.clear();
        cache.bLoaded = false;
        return false;
    }
    if (!IsCurrent(cache)) {
        cache.store.clear();
        Load(cache.path, cache.store);
        for (const Change& c : cache.pending) {
            if (c.bSet)
                ApplySet(cache.store, c.key, c.name, c.value);
            else
                ApplyCreate(cache.store, c.key);
        }
    }
    bool ok = Save(cache.path, cache.store);
    cache.pending.clear();
    if (ok) {
        TakeIdentity(cache);
    } else {
        // What the file holds is read again at the next call.
        cache.bLoaded = false;
    }
    Unlock(lock);
    return ok;
}

} // namespace

std::string GetStorePath()
{
    return StoreFolder() + "/registry.ini";
}

bool KeyExists(const std::string& key)
{
    std::lock_guard<std::recursive_mutex> guard(s_Mutex);
    Refresh(s_Cache);
    return FindKey(s_Cache.store, key) != nullptr;
}

bool CreateKey(const std::string& key)
{
    if (!ValidKeyPath(key))
        return false;
    std::lock_guard<std::recursive_mutex> guard(s_Mutex);
    Refresh(s_Cache);
    if (!ApplyCreate(s_Cache.store, key))
        return true;
    s_Cache.pending.push_back(Change{false, key, {}, {}});
    return s_Cache.nBatchDepth > 0 || Commit(s_Cache);
}

bool GetValues(const std::string& key, ValueList& values)
{
    values.clear();
    std::lock_guard<std::recursive_mutex> guard(s_Mutex);
    Refresh(s_Cache);
    Key* k = FindKey(s_Cache.store, key);
    if (!k)
        return false;
    values = k->m_Values;
    return true;
}

bool SetString(const std::string& key, const std::string& name, const std::string& value)
{
    std::lock_guard<std::recursive_mutex> guard(s_Mutex);
    Refresh(s_Cache);
    if (!ApplySet(s_Cache.store, key, name, value))
        return false;
    s_Cache.pending.push_back(Change{true, key, name, value});
    return s_Cache.nBatchDepth > 0 || Commit(s_Cache);
}

void BeginBatch()
{
    std::lock_guard<std::recursive_mutex> guard(s_Mutex);
    ++s_Cache.nBatchDepth;
}

bool EndBatch()
{
    std::lock_guard<std::recursive_mutex> guard(s_Mutex);
    if (s_Cache.nBatchDepth == 0 || --s_Cache.nBatchDepth > 0)
        return true;
    return Commit(s_Cache);
}

} // namespace Registry
} // namespace Platform
