// Fixtures for the surface, walkable and collision tests: objects in a
// running realm (ObjectTest) whose classes carry entities written for the
// test, and a few entity-surface texts.
#pragma once

#include <string>

#include "../objects/geObjectTestUtil.h"
#include "ZOK/objects/geObject.h"

namespace ZOKTest {

class SurfaceTest : public ObjectTest {
protected:
    // One "<surf>" element.
    static std::string Surf(const char* szType, const std::string& points, const char* szName = nullptr)
    {
        std::string s = std::string("<surf type=\"") + szType + "\"";
        if (szName)
            s += std::string(" name=\"") + szName + "\"";
        return s + " points=\"" + points + "\"/>";
    }
    // A square deck of half-side r at height z as two walk triangles, both
    // wound the same way.
    static std::string Deck(int r, int z)
    {
        const std::string a = std::to_string(-r), b = std::to_string(r), h = std::to_string(z);
        return Surf("walk", a + "," + a + "," + h + ";" + b + "," + a + "," + h + ";" + b + "," + b + "," + h) +
               Surf("walk", a + "," + a + "," + h + ";" + b + "," + b + "," + h + ";" + a + "," + b + "," + h);
    }

    // Writes an entity whose idle state holds the elements; call LoadAll
    // once every entity is written.
    void WriteStateEntity(const std::string& name, const std::string& elements)
    {
        WriteEntity(name, "<entity><state id=\"idle\">" + elements + "</state></entity>");
    }
    void LoadAll() { LoadFolders(); }
    // Made unplaced, then placed: its map mask is whole when its surfaces
    // are stamped (an object made at a place stamps before its class's map
    // mask is set).
    ZOK::GameObject* Place(const char* szClass, const ZUB::Point& p)
    {
        ZOK::GameObject* pObject = Make(szClass);
        pObject->SetPosNow(p);
        return pObject;
    }
    // A class of the entity of the same name, starting with the map mask.
    ZOK::ObjectClass* DefineEntityClass(const char* szName, uint32_t nEnumFlags, uint32_t nClassFlags = 0)
    {
        ZOK::ObjectClass* pClass = DefineClass(szName, nClassFlags, ZOK::FindEntity(szName));
        pClass->m_nDefaultEnumFlags = 0x1 | nEnumFlags;
        return pClass;
    }
};

} // namespace ZOKTest
