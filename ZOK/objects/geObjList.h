// Object lists: the engine's persistent lists of objects.
//
// An ObjList is a double-ended queue of handles, so a list never points at
// a dead object. Entries may be 0 (empty or cleared) and the same handle
// may occur more than once; entries stay until the list is emptied. Walking
// a list yields its live entries only: an entry whose slot is outside the
// handle table or whose check byte no longer matches is set to 0 in place
// the moment the walk meets it; an entry of 0..255, or whose slot holds no
// object, is skipped and left.
//
// Saved games hold lists as records of class tag 'objs': a reserved word,
// the number of entries and every entry as a handle (PersistHandle, so
// stale entries are written as 0).
//
// Threads: game thread only, no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "ZOK/objects/geHandle.h"
#include "ZUB/core/crPersist.h"

namespace ZOK {

class ObjList : public ZUB::IPersistent {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("objs");

    // Stands on a live entry or at the end (index = number of entries).
    class iterator {
    public:
        iterator(ObjList* pList, size_t nIndex) : m_pList(pList), m_nIndex(nIndex) { SkipDead(); }

        bool IsEnd() const { return m_nIndex >= m_pList->m_Handles.size(); }
        // Moves to the next live entry, or to the end.
        void Next()
        {
            ++m_nIndex;
            SkipDead();
        }
        // The current entry's object (null at the end).
        GameObject* GetObject() const { return IsEnd() ? nullptr : m_pObject; }
        size_t GetIndex() const { return m_nIndex; }

        GameObject* operator*() const { return m_pObject; }
        iterator& operator++()
        {
            Next();
            return *this;
        }
        bool operator!=(const iterator& other) const { return m_nIndex != other.m_nIndex; }

    private:
        void SkipDead();

        ObjList* m_pList;
        size_t m_nIndex;
        GameObject* m_pObject = nullptr;
    };

    ObjList() = default;
    ~ObjList() override = default;

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }
    // The persistence factory's creator: a new empty list.
    static ZUB::IPersistent* CreateForPersist();

    void push_back(Handle handle) { m_Handles.push_back(handle); }
    // Empties the list and frees its storage.
    void Tidy();
    size_t size() const { return m_Handles.size(); }
    bool empty() const { return m_Handles.empty(); }
    // The raw entry, live or not.
    Handle operator[](size_t nIndex) const { return m_Handles[nIndex]; }

    // An iterator at the first live entry at or after nIndex.
    iterator MakeIterator(size_t nIndex = 0) { return iterator(this, nIndex); }
    // Range-for over the live objects.
    iterator begin() { return MakeIterator(0); }
    iterator end() { return iterator(this, m_Handles.size()); }

    uint32_t m_nReserved = 0;

private:
    std::deque<Handle> m_Handles;
};

} // namespace ZOK
