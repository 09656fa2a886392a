// Object fixtures shared by the object-core tests.
#pragma once

#include "ZOK/objects/geHandle.h"

namespace ZOKTest {

// A distinct, never dereferenced object pointer for tables that only store
// pointers.
inline ZOK::GameObject* FakeObject(int n)
{
    static char s_Storage[256];
    return reinterpret_cast<ZOK::GameObject*>(s_Storage + n);
}

} // namespace ZOKTest
