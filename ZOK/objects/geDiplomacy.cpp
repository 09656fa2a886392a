/*
 * Keeps a matrix of how players stand to each other and derives an enemy and a neutral bit mask
 * per player from it. SetRelation writes one direction only and rebuilds the masks through
 * UpdateMasks. A static object registers a creator with the persistence factory during start-up,
 * so a record can be made from its class tag and then filled by Persist.
 */
#include "ZOK/objects/geDiplomacy.h"

#include <cstring>

namespace ZOK {

namespace {

struct DiplomacyRegistration {
    DiplomacyRegistration()
    {
        ZUB::CPersistFactory::Get()->Register(Diplomacy::kClassTag, []() -> ZUB::IPersistent* { return new Diplomacy; });
    }
} s_DiplomacyRegistration;

} // namespace

Diplomacy::Diplomacy()
{
    std::memset(m_Enemies, 0, sizeof m_Enemies);
    std::memset(m_Relations, 0, sizeof m_Relations);
    // An all-zero matrix means neutral everywhere, so full masks match what UpdateMasks would
    // compute.
    for (uint32_t& nMask : m_Neutrals)
        nMask = GetAllPlayersMask();
}

Diplomacy* CreateDiplomacy() { return new Diplomacy; }

void Diplomacy::SetRelation(int nPlayerA, int nPlayerB, int nValue)
{
    m_Relations[nPlayerA][nPlayerB] = nValue;
    UpdateMasks();
}

void Diplomacy::UpdateMasks()
{
    for (int a = 0; a < kMaxPlayers; ++a) {
        m_Neutrals[a] = 0;
        m_Enemies[a] = 0;
        for (int b = 0; b < kMaxPlayers; ++b) {
            // A relation of 1 from player 0 to player 2 sets bit 26 in m_Enemies[0]; a 2 sets
            // neither mask.
            if (m_Relations[a][b] == 0)
                m_Neutrals[a] |= PlayerMask(b);
            else if (m_Relations[a][b] == 1)
                m_Enemies[a] |= PlayerMask(b);
        }
    }
}

ZUB::ErrorCategory Diplomacy::Persist(ZUB::IPersistStream* pStream)
{
    // Read into copies: a record that fails half-way keeps its old state.
    uint32_t enemies[kMaxPlayers], neutrals[kMaxPlayers];
    int32_t relations[kMaxPlayers][kMaxPlayers];
    std::memcpy(enemies, m_Enemies, sizeof enemies);
    std::memcpy(neutrals, m_Neutrals, sizeof neutrals);
    std::memcpy(relations, m_Relations, sizeof relations);
    for (uint32_t& nMask : enemies)
        if (ZUB::ErrorCategory err = pStream->PersistUInt32(nMask))
            return err;
    for (uint32_t& nMask : neutrals)
        if (ZUB::ErrorCategory err = pStream->PersistUInt32(nMask))
            return err;
    for (auto& row : relations)
        for (int32_t& nRelation : row)
            if (ZUB::ErrorCategory err = pStream->PersistInt32(nRelation))
                return err;
    // The masks are taken from the stream, not recomputed from the relations.
    std::memcpy(m_Enemies, enemies, sizeof enemies);
    std::memcpy(m_Neutrals, neutrals, sizeof neutrals);
    std::memcpy(m_Relations, relations, sizeof relations);
    return nullptr;
}

} // namespace ZOK
