// Diplomacy: how the eight players of a game stand to each other.
//
// Every realm owns one record. relations[a][b] is how player a stands to
// player b: 0 neutral, 1 enemy; other values are stored and answered but
// belong to neither mask. Beside the matrix each player has two masks in the
// layout of the objects' player flags (player p is bit 24 + p), so map
// queries and scripts can test object bits against them directly: the
// players p is an enemy of, and the players p is neutral to (every player,
// p included, at the start). After every SetRelation both masks of every
// player agree with the matrix. The matrix need not be symmetric.
//
// The record is saved with its realm under the class tag 'dipl': the eight
// enemy masks, the eight neutral masks and the 64 relations row by row,
// each as a 32-bit integer.
//
// Player numbers given to the indexing operations must lie in 0..7; the
// record does not check them (the script functions do).
#pragma once

#include <cstdint>

#include "ZUB/core/crPersist.h"

namespace ZOK {

class IDiplomacy : public ZUB::IPersistent {
public:
    virtual int GetMaxPlayers() = 0;
    virtual uint32_t GetEnemies(int nPlayer) = 0;
    virtual uint32_t GetNeutrals(int nPlayer) = 0;
    // 1 << ((player + 24) mod 32).
    virtual uint32_t PlayerMask(int nPlayer) = 0;
    virtual uint32_t GetAllPlayersMask() = 0;
    // Stores the relation and recomputes every mask.
    virtual void SetRelation(int nPlayerA, int nPlayerB, int nValue) = 0;
    virtual int GetRelation(int nPlayerA, int nPlayerB) = 0;
};

class Diplomacy : public IDiplomacy {
public:
    static constexpr int kMaxPlayers = 8;
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("dipl");

    Diplomacy();

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    int GetMaxPlayers() override { return kMaxPlayers; }
    uint32_t GetEnemies(int nPlayer) override { return m_Enemies[nPlayer]; }
    uint32_t GetNeutrals(int nPlayer) override { return m_Neutrals[nPlayer]; }
    uint32_t PlayerMask(int nPlayer) override { return 1u << ((static_cast<uint32_t>(nPlayer) + 24) % 32); }
    uint32_t GetAllPlayersMask() override { return 0xFF000000u; }
    void SetRelation(int nPlayerA, int nPlayerB, int nValue) override;
    int GetRelation(int nPlayerA, int nPlayerB) override { return m_Relations[nPlayerA][nPlayerB]; }

    void UpdateMasks();

private:
    uint32_t m_Enemies[kMaxPlayers];
    uint32_t m_Neutrals[kMaxPlayers];
    int32_t m_Relations[kMaxPlayers][kMaxPlayers];
};

// A new record: nobody is anybody's enemy.
Diplomacy* CreateDiplomacy();

} // namespace ZOK
