// The renderer's cache of shared resources built from a key: shaders by
// shader key, materials and meshes by file name.
//
// Each key maps to one object, built on the first request by the
// overridable CreateObject; requests hand out counted references. String
// keys are copied on insert and compared exactly. ReloadAll rebuilds every
// object in place (CreateObject with the entry's current value); Clear
// drops the cache's references and reports, on the cache's log channel,
// objects somebody else still holds ("ResCache: object with ref count > 1").
// A failed creation leaves no entry, so the next request tries again.
//
// Threads: none of its own; each cache is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ZUB/core/crDebug.h"

namespace ZAD {

struct NoCreateArg {};

// How a key type is stored, hashed and compared. The default stores the
// key itself with its own hash and equality.
template <class Key>
struct ResCacheKeyTraits {
    using Stored = Key;
    using Hash = std::hash<Key>;
    using Equal = std::equal_to<Key>;
    static const Key& ToStored(const Key& k) { return k; }
    static const Key& FromStored(const Stored& k) { return k; }
};

// String keys: an owned copy, looked up by the caller's characters.
template <>
struct ResCacheKeyTraits<const char*> {
    using Stored = std::string;
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    static std::string_view ToStored(const char* k) { return std::string_view(k ? k : ""); }
    static const char* FromStored(const Stored& k) { return k.c_str(); }
};

template <class Key, class Value, class Arg = NoCreateArg>
class ResCache {
public:
    using Traits = ResCacheKeyTraits<Key>;

    explicit ResCache(ZUB::DebugCategory* pLog) : m_pLog(pLog) {}
    ResCache(const ResCache&) = delete;
    ResCache& operator=(const ResCache&) = delete;

    // Builds the object into value; a value that already holds an object is
    // rebuilt in place.
    virtual bool CreateObject(const Key& key, Value& value, Arg arg) = 0;
    virtual void DestroyObject(Value& value) { value = Value(); }
    // Creates and inserts.
    virtual bool LoadObject(const Key& key, Arg arg)
    {
        Value value;
        if (!CreateObject(key, value, arg))
            return false;
        Insert(key, value);
        return true;
    }
    virtual int32_t GetObjectRefCount(const Value&) { return 0; }

    // Find-or-create: false with out unchanged when the key is missing and
    // may not (or cannot) be created.
    bool Get(const Key& key, Value& out, bool bMayCreate, Arg arg = Arg())
    {
        auto it = m_Map.find(Traits::ToStored(key));
        if (it == m_Map.end()) {
            if (!bMayCreate || !LoadObject(key, arg))
                return false;
            it = m_Map.find(Traits::ToStored(key));
            if (it == m_Map.end())
                return false;
        }
        out = it->second;
        return true;
    }
    // The cached value without creating, or null.
    const Value* Find(const Key& key) const
    {
        auto it = m_Map.find(Traits::ToStored(key));
        return it == m_Map.end() ? nullptr : &it->second;
    }
    // False (map unchanged) when the key is present.
    bool Insert(const Key& key, const Value& value)
    {
        auto [it, bNew] = m_Map.emplace(typename Traits::Stored(Traits::ToStored(key)), value);
        if (bNew)
            ++m_nInsertCount;
        return bNew;
    }
    void ReloadAll()
    {
        for (auto& [stored, value] : m_Map)
            CreateObject(Traits::FromStored(stored), value, Arg());
        ++m_nReloadCount;
    }
    void Clear()
    {
        for (auto& [stored, value] : m_Map) {
            if (GetObjectRefCount(value) > 1 && m_pLog)
                ZUB_LOG_ERROR(*m_pLog, "ResCache: object with ref count > 1");
            DestroyObject(value);
        }
        m_Map.clear();
    }
    // Drops the caller's reference; when the cache then holds the only one,
    // the entry goes too. Values the cache does not hold are left alone.
    void ReleaseIfOnlyCached(Value& value)
    {
        for (auto it = m_Map.begin(); it != m_Map.end(); ++it) {
            if (it->second != value)
                continue;
            value = Value();
            if (GetObjectRefCount(it->second) == 1) {
                DestroyObject(it->second);
                m_Map.erase(it);
            }
            return;
        }
    }
    // Calls f(key, value) for every entry in the map's order.
    template <class F>
    void ForEach(F f)
    {
        for (auto& [stored, value] : m_Map)
            f(Traits::FromStored(stored), value);
    }

    int32_t GetInsertCount() const { return m_nInsertCount; }
    int32_t GetReloadCount() const { return m_nReloadCount; }
    size_t Size() const { return m_Map.size(); }

protected:
    ~ResCache() = default;

private:
    std::unordered_map<typename Traits::Stored, Value, typename Traits::Hash, typename Traits::Equal> m_Map;
    ZUB::DebugCategory* m_pLog;
    int32_t m_nInsertCount = 0;
    int32_t m_nReloadCount = 0;
};

} // namespace ZAD
