// Feeds arbitrary peer values to both sides of an SRP login: the group and
// salt a client is sent, the public values and proofs each side receives.
// Input: a byte of flags, then fields of a 16-bit little-endian length and
// that many bytes (N, g, salt, public value, proof); missing fields are
// empty. Any values must be refused or give a key, never crash.
#include "ZUB/core/crSrp.h"

#include <cstdint>
#include <string>

namespace {

std::string TakeField(const uint8_t*& p, const uint8_t* pEnd)
{
    if (pEnd - p < 2)
        return std::string();
    size_t n = size_t(p[0]) | size_t(p[1]) << 8;
    p += 2;
    if (n > size_t(pEnd - p))
        n = size_t(pEnd - p);
    std::string field(reinterpret_cast<const char*>(p), n);
    p += n;
    return field;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    using ZUB::Srp::CSession;
    if (nSize == 0)
        return 0;
    const uint8_t nFlags = pData[0];
    const uint8_t* p = pData + 1;
    const uint8_t* pEnd = pData + nSize;
    std::string N = TakeField(p, pEnd), g = TakeField(p, pEnd), salt = TakeField(p, pEnd);
    const std::string peerPublic = TakeField(p, pEnd), proof = TakeField(p, pEnd);
    std::string knownN, knownG;
    ZUB::Srp::GetKnownGroup(0, &knownN, &knownG);
    if (nFlags & 1) {
        // The group is a known one; only the salt comes from the peer.
        N = knownN;
        g = knownG;
    }
    std::string pub, key, answer;
    if (nFlags & 2) {
        // The server's side: a client's public value and proof.
        CSession server(CSession::Side::kServer);
        const std::string verifier = ZUB::Srp::ComputeVerifier("user", "secret", knownN, knownG, "salt");
        if (server.SetUsername("user") && server.SetParams(knownN, knownG, "salt") &&
            server.SetAuthenticator(verifier) && server.GenPub(&pub) && server.ComputeKey(peerPublic, &key) &&
            server.Verify(proof))
            server.Respond(&answer);
        return 0;
    }
    // The client's side: the server's group, salt, public value and proof.
    CSession client(CSession::Side::kClient);
    if (client.SetUsername("user") && client.SetParams(N, g, salt) && client.SetPassword("secret") &&
        client.GenPub(&pub) && client.ComputeKey(peerPublic, &key) && client.Respond(&answer))
        client.Verify(proof);
    return 0;
}
