// Shared ownership: the reference-count virtual base and the smart pointer.
//
// A shared object derives from its interfaces (each deriving virtually from
// IRefCounted) and from CRefCounted, so an object reachable through several
// interfaces still has one count. Counting is plain, without a lock: such
// objects are used by one thread at a time. Objects shared with the
// asynchronous reader count under the file-system lock (CFSRefCounted).
//
// Factories hand new objects out through an RCPtr out-parameter: the object
// is built with count 0, stored in the out-parameter (count 1), and the
// factory returns an error category (null on success).
#pragma once

#include <cstdint>
#include <utility>

namespace ZUB {

class IRefCounted {
public:
    virtual int32_t AddRef() = 0;
    // Drops one reference; the object deletes itself when none is left.
    virtual int32_t Release() = 0;
    virtual int32_t GetRefCount() const = 0;
    virtual ~IRefCounted() = default;
};

class CRefCounted : public virtual IRefCounted {
public:
    int32_t AddRef() override { return ++m_nRefCount; }
    int32_t Release() override
    {
        int32_t n = --m_nRefCount;
        if (n == 0)
            delete this;
        return n;
    }
    int32_t GetRefCount() const override { return m_nRefCount; }

protected:
    CRefCounted() = default;
    CRefCounted(const CRefCounted&) : m_nRefCount(0) {}
    CRefCounted& operator=(const CRefCounted&) { return *this; }

private:
    int32_t m_nRefCount = 0;
};

// A counted reference to a T deriving (virtually) from IRefCounted.
template <class T>
class RCPtr {
public:
    RCPtr() = default;
    RCPtr(T* p) { Assign(p); }
    RCPtr(const RCPtr& other) { Assign(other.m_p); }
    RCPtr(RCPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    template <class U>
    RCPtr(const RCPtr<U>& other) { Assign(other.Get()); }
    ~RCPtr() { Reset(); }

    RCPtr& operator=(const RCPtr& other)
    {
        Assign(other.m_p);
        return *this;
    }
    RCPtr& operator=(RCPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = m_p;
            m_p = other.m_p;
            other.m_p = nullptr;
            if (old)
                static_cast<IRefCounted*>(old)->Release();
        }
        return *this;
    }
    template <class U>
    RCPtr& operator=(const RCPtr<U>& other)
    {
        Assign(other.Get());
        return *this;
    }
    RCPtr& operator=(T* p)
    {
        Assign(p);
        return *this;
    }

    // Adds the new reference before releasing the old one, so assigning an
    // object to the pointer that already holds it is safe.
    void Assign(T* p)
    {
        if (p)
            static_cast<IRefCounted*>(p)->AddRef();
        T* old = m_p;
        m_p = p;
        if (old)
            static_cast<IRefCounted*>(old)->Release();
    }

    void Reset()
    {
        T* old = m_p;
        m_p = nullptr;
        if (old)
            static_cast<IRefCounted*>(old)->Release();
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const RCPtr& other) const { return m_p == other.m_p; }
    bool operator==(const T* p) const { return m_p == p; }

private:
    T* m_p = nullptr;
};

} // namespace ZUB
