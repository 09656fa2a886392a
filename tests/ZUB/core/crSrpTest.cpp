/*
 * Tests the SRP password login: the table of known groups, the T64 text form, the configuration
 * reader and the sessions of client and server. A session is given a user name, group parameters
 * and a password or verifier, then makes its public value, computes the key from the other side's
 * value, and finally exchanges proofs. The client proves itself first, and the server responds
 * only after it has verified that proof. Fixed secrets make some runs reproducible, while others
 * use fresh random values. Many tests check refusals, since a wrong value must not lead to a key
 * or a proof.
 */
#include "ZUB/core/crSrp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>

namespace {

using ZUB::Srp::CSession;
using Side = CSession::Side;

std::string FromHex(const char* sz)
{
    std::string out;
    // Takes two digits at a time; a single digit left over at the end is ignored.
    for (size_t i = 0; sz[i] && sz[i + 1]; i += 2)
        out += char(std::stoi(std::string(sz + i, 2), nullptr, 16));
    return out;
}

std::string ToHex(const std::string& s)
{
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned char, since a negative char would give a negative index after the shift.
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The RFC 5054 1024-bit group: the fifth known group.
struct Group {
    std::string N, g;
    Group(size_t nIndex = 4) { ZUB::Srp::GetKnownGroup(nIndex, &N, &g); }
};

// The verifier in hex for user alice, password123 and the salt used in the tests below, in the
// default group.
const char s_szV[] =
    "7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA4729FDC59"
    "F105B4787E5186F5C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF87B2B9DA6E04"
    "E058AD51CC72BFC9033B564E26480D78E955A5E29E7AB245DB2BE315E2099AFB";

struct Pair {
    CSession client{Side::kClient};
    CSession server{Side::kServer};
    std::string A, B, clientKey, serverKey;

    // Runs both sides up to the shared key.
    bool Handshake(const Group& grp, const std::string& salt, const char* szPassword,
                   const std::string& verifier)
    {
        // The chain stops at the first failure, and its order matters: SetPassword fails without
        // parameters, and each ComputeKey needs the public value the other side has just made.
        return client.SetUsername("alice") && client.SetParams(grp.N, grp.g, salt) &&
               client.SetPassword(szPassword) && server.SetUsername("alice") &&
               server.SetParams(grp.N, grp.g, salt) && server.SetAuthenticator(verifier) &&
               client.GenPub(&A) && server.GenPub(&B) && client.ComputeKey(B, &clientKey) &&
               server.ComputeKey(A, &serverKey);
    }
};

TEST(Srp, KnownGroupsAreTheListedSizesAnd1024MatchesItsT64Form)
{
    // Both tables run in the order of the known groups, so entry i of each describes group i.
    const unsigned bits[] = {512, 640, 768, 768, 1024, 1024, 1280, 1536, 2048, 3072, 4096, 6144, 8192};
    const int gens[] = {2, 2, 2, 7, 2, 5, 2, 2, 2, 5, 5, 5, 19};
    ASSERT_EQ(ZUB::Srp::GetKnownGroupCount(), 13u);
    for (size_t i = 0; i < 13; ++i) {
        Group grp(i);
        EXPECT_EQ(grp.N.size() * 8, bits[i]);
        EXPECT_EQ(grp.g, std::string(1, char(gens[i])));
    }
    std::string t64 = ZUB::Srp::T64Encode(Group().N);
    // Each character carries 6 bits, so 1024 bits need 171 of them (170 * 6 = 1020).
    EXPECT_EQ(t64.size(), 171u);
    EXPECT_EQ(t64.substr(0, 24), "Ewl2hcjiutMd3Fu2lgFnUXWS");
    EXPECT_EQ(ToHex(Group().N).substr(0, 16), "EEAF0AB9ADB38DD6");
}

TEST(Srp, T64Forms)
{
    // T64 treats the bytes as one big number: 01 00 is 256 = 4 * 64 + 0, hence "40", and 24 one
    // bits give four digits of 63, written "/". Leading zero bytes leave no trace in the text.
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {std::string(1, '\2'), "2"},
        {std::string(), ""},
        {std::string("\0\0\x01", 3), "1"},
        {std::string("\x01\x00", 2), "40"},
        {std::string("\xff\xff\xff", 3), "////"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZUB::Srp::T64Encode(c.bytes), c.text);
        // For an empty string the search returns npos, and the minimum turns that into the size,
        // so substr yields an empty string instead of throwing.
        std::string minimal = c.bytes.substr(std::min(c.bytes.find_first_not_of('\0'), c.bytes.size()));
        EXPECT_EQ(ZUB::Srp::T64Decode(c.text, std::strlen(c.text)), minimal);
    }
    // Leading blanks are skipped; decoding stops at the first foreign character.
    EXPECT_EQ(ZUB::Srp::T64Decode(" \t\n40:zz", 8), std::string("\x01\x00", 2));
    // The very first character is foreign, so nothing is decoded.
    EXPECT_EQ(ZUB::Srp::T64Decode("=40", 3), "");
}

TEST(Srp, ConfigurationTakesTheFirstValidEntry)
{
    // An entry is index:modulus:generator. Comments, an index that is not above zero and empty
    // fields make the parser go on to the next line, while fields after the generator are ignored.
    // A carriage return ends the line's content, so it may follow the generator but not the
    // modulus. In "12abc" the leading digits count, and "J" is the digit 19.
    struct Case {
        const char* text;
        int index;  // 0: no entry
        const char* g;
    } cases[] = {
        {"# comment\n\n1:Ewl2:2\n2:Ewl2:5\n", 1, "\x02"},
        {"0:Ewl2:2\n3:Ewl2:5", 3, "\x05"},
        {"1::2\n1:Ewl2:\n4:Ewl2:7:extra\n", 4, "\x07"},
        {"5:Ewl2:2\r:junk\n", 5, "\x02"},
        {"5:Ewl2\r:2\n", 0, ""},
        {"x:Ewl2:2\n-1:Ewl2:2\n", 0, ""},
        {"12abc:Ewl2:J", 12, "\x13"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        ZUB::Srp::ConfEntry e;
        bool bFound = ZUB::Srp::ParseFirstConfEntry(c.text, std::strlen(c.text), &e);
        EXPECT_EQ(bFound, c.index != 0) << c.text;
        if (bFound) {
            EXPECT_EQ(e.m_nIndex, c.index) << c.text;
            EXPECT_EQ(e.m_g, c.g) << c.text;
            EXPECT_EQ(e.m_N, ZUB::Srp::T64Decode("Ewl2", 4));
        }
    }
}

TEST(Srp, ReadsAConfigurationFile)
{
    // The process id keeps test runs at the same time from sharing one file.
    auto path = std::filesystem::temp_directory_path() / ("srp-conf-" + std::to_string(::getpid()) + ".conf");
    Group grp;
    std::string text = "# groups\n1:" + ZUB::Srp::T64Encode(grp.N) + ":2\n";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    ZUB::Srp::ConfEntry e;
    EXPECT_TRUE(ZUB::Srp::ReadFirstConfEntry(path.c_str(), &e));
    EXPECT_EQ(e.m_N, grp.N);
    EXPECT_EQ(e.m_g, grp.g);
    std::filesystem::remove(path);
    // With the file removed, reading it must report failure.
    EXPECT_FALSE(ZUB::Srp::ReadFirstConfEntry(path.c_str(), &e));
}

// RFC 5054 Appendix B inputs, with the SRP-6 (k = 3, MGF1 key) results.
TEST(Srp, ComputesTheKnownValues)
{
    Group grp;
    std::string salt = FromHex("BEB25379D1A8581EB5A727673A2441EE");
    std::string v = ZUB::Srp::ComputeVerifier("alice", "password123", grp.N, grp.g, salt);
    EXPECT_EQ(ToHex(v), s_szV);

    Pair p;
    // Set before the handshake, because GenPub derives the public value from the secret; otherwise
    // A and B would differ on each run.
    p.client.SetSecretForTest(FromHex("609B1D240636B8B6D926FB433B3547D03FEBAABB03100F7C39CE2C8A727D8D1E"));
    p.server.SetSecretForTest(FromHex("E48C8FF9F4845A91B3092CBF2410D9C15C1A48707967FD8C2D9520B4C3ADF72E"));
    ASSERT_TRUE(p.Handshake(grp, salt, "password123", v));
    EXPECT_EQ(ToHex(p.A).substr(0, 16), "61D5E490F6F1B795");
    // 1024 bits are 256 hex digits, so offset 248 selects the last eight.
    EXPECT_EQ(ToHex(p.A).substr(248), "0769447B");
    EXPECT_EQ(ToHex(p.B).substr(0, 16), "5D59D8F5C8F4EE9D");
    EXPECT_EQ(ToHex(p.B).substr(248), "8802464E");
    EXPECT_EQ(ToHex(p.clientKey),
              "57605699C93A6EE542567CED91097C4C693FFC0D1AC87133F60CCDB4EA0F12B7FEE8329787FFB5A8");
    // Each side reached the key by its own route, the client from the password and the server from
    // the verifier.
    EXPECT_EQ(p.serverKey, p.clientKey);

    std::string m1, m2;
    ASSERT_TRUE(p.client.Respond(&m1));
    EXPECT_EQ(ToHex(m1), "1C3744D8EC829CC6A06FB6C52ED4FF6545FCF386");
    // Verifying M1 is what allows the server to respond with M2 below.
    EXPECT_TRUE(p.server.Verify(m1));
    ASSERT_TRUE(p.server.Respond(&m2));
    EXPECT_EQ(ToHex(m2), "E0793DA7547D693C959A88DD7E16EA1EFE0794F6");
    EXPECT_TRUE(p.client.Verify(m2));
}

TEST(Srp, ServerAcceptsTheOlderProofAndAnswersInKind)
{
    Group grp;
    std::string salt = FromHex("BEB25379D1A8581EB5A727673A2441EE");
    Pair p;
    p.client.SetSecretForTest(FromHex("609B1D240636B8B6D926FB433B3547D03FEBAABB03100F7C39CE2C8A727D8D1E"));
    p.server.SetSecretForTest(FromHex("E48C8FF9F4845A91B3092CBF2410D9C15C1A48707967FD8C2D9520B4C3ADF72E"));
    ASSERT_TRUE(p.Handshake(grp, salt, "password123", FromHex(s_szV)));
    std::string m2;
    // An M1 of the older form for the same session; it differs from the current form checked in
    // the test above. The server remembers which form it accepted and builds M2 to match.
    EXPECT_TRUE(p.server.Verify(FromHex("E9D614A490C85EB3A2075DA95ED0F78ACDC08923")));
    ASSERT_TRUE(p.server.Respond(&m2));
    EXPECT_EQ(ToHex(m2), "0E1E4B49BEAAE05DB009763AE3B4B70F4DDD896A");

    // A new key starts the proofs again: the server answers a current
    // client in kind, and only after verifying it.
    std::string m1, key;
    // The same A and B give the same key as before, so only the state of the proofs starts afresh
    // and the expected M2 is that of the test above.
    ASSERT_TRUE(p.client.ComputeKey(p.B, &key) && p.server.ComputeKey(p.A, &key));
    EXPECT_FALSE(p.server.Respond(&m2));
    ASSERT_TRUE(p.client.Respond(&m1));
    EXPECT_TRUE(p.server.Verify(m1));
    ASSERT_TRUE(p.server.Respond(&m2));
    EXPECT_EQ(ToHex(m2), "E0793DA7547D693C959A88DD7E16EA1EFE0794F6");
    EXPECT_TRUE(p.client.Verify(m2));
}

TEST(Srp, FreshAccountsLogInWithEveryGroupSizeWeUse)
{
    // Index 4 is a 1024-bit group and index 8 the 2048-bit one.
    for (size_t nGroup : {size_t(4), size_t(8)}) {
        Group grp(nGroup);
        std::string v, salt;
        ASSERT_TRUE(ZUB::Srp::MakePasswordEntry("bob", "secret", grp.N, grp.g, &v, &salt));
        EXPECT_EQ(salt.size(), 10u);
        EXPECT_NE(salt[0], 0);
        // Recomputing the verifier from the returned salt shows that the two belong together.
        EXPECT_EQ(v, ZUB::Srp::ComputeVerifier("bob", "secret", grp.N, grp.g, salt));

        Pair p;
        ASSERT_TRUE(p.client.SetUsername("bob") && p.client.SetParams(grp.N, grp.g, salt));
        ASSERT_TRUE(p.client.SetPassword("secret"));
        ASSERT_TRUE(p.server.SetUsername("bob") && p.server.SetParams(grp.N, grp.g, salt));
        ASSERT_TRUE(p.server.SetAuthenticator(v));
        // No secrets are set here, so each session uses its own random one.
        ASSERT_TRUE(p.client.GenPub(&p.A) && p.server.GenPub(&p.B));
        ASSERT_TRUE(p.client.ComputeKey(p.B, &p.clientKey) && p.server.ComputeKey(p.A, &p.serverKey));
        EXPECT_EQ(p.clientKey.size(), 40u);
        EXPECT_EQ(p.clientKey, p.serverKey);
        std::string m1, m2;
        ASSERT_TRUE(p.client.Respond(&m1));
        EXPECT_TRUE(p.server.Verify(m1));
        ASSERT_TRUE(p.server.Respond(&m2));
        EXPECT_TRUE(p.client.Verify(m2));
        // Each proof works once.
        EXPECT_FALSE(p.client.Respond(&m1));
        EXPECT_FALSE(p.server.Verify(m1));
        EXPECT_FALSE(p.server.Respond(&m2));
        EXPECT_FALSE(p.client.Verify(m2));
    }
}

TEST(Srp, WrongPasswordIsRefusedAndTheServerGivesNoProof)
{
    Group grp;
    std::string salt("saltsalt"), v = ZUB::Srp::ComputeVerifier("alice", "right", grp.N, grp.g, salt);
    Pair p;
    // The handshake itself succeeds with a wrong password; the mismatch shows only in the keys and
    // then in the proofs.
    ASSERT_TRUE(p.Handshake(grp, salt, "wrong", v));
    EXPECT_NE(p.clientKey, p.serverKey);
    std::string m1, m2;
    ASSERT_TRUE(p.client.Respond(&m1));
    EXPECT_FALSE(p.server.Verify(m1));
    EXPECT_FALSE(p.server.Respond(&m2));
    // Damaged proofs are refused on both sides; each on a fresh pair, as a
    // proof is checked once.
    struct Damage {
        const char* m_szName;
        // Lambdas without captures convert to this plain function pointer.
        std::string (*m_pfnDamage)(const std::string&);
    } damages[] = {
        {"longer", [](const std::string& s) { return s + "x"; }},
        {"shortened", [](const std::string& s) { return s.substr(0, s.size() - 1); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"first byte changed", [](const std::string& s) { return char(s[0] ^ 1) + s.substr(1); }},
    };
    for (const Damage& d : damages) {
        Pair q;
        ASSERT_TRUE(q.Handshake(grp, salt, "right", v));
        ASSERT_TRUE(q.client.Respond(&m1));
        EXPECT_FALSE(q.server.Verify(d.m_pfnDamage(m1))) << "M1 " << d.m_szName;
        Pair r;
        ASSERT_TRUE(r.Handshake(grp, salt, "right", v));
        // The server must accept the genuine M1 first, or there would be no M2 to damage.
        ASSERT_TRUE(r.client.Respond(&m1) && r.server.Verify(m1) && r.server.Respond(&m2));
        EXPECT_FALSE(r.client.Verify(d.m_pfnDamage(m2))) << "M2 " << d.m_szName;
    }
}

TEST(Srp, PublicValuesThatFixTheKeyAreRefused)
{
    Group grp;
    std::string salt("saltsalt"), v = ZUB::Srp::ComputeVerifier("alice", "pw", grp.N, grp.g, salt);
    // Zeros and N itself are both 0 modulo N, which would make the key independent of the
    // password. The longer value is greater than N and one byte longer.
    std::string zeros(grp.N.size(), '\0');
    std::string longer = std::string(1, '\1') + zeros;
    for (const std::string& bad : {std::string(), zeros, grp.N, longer}) {
        Pair p;
        // Both sides hold a good key at this point, so the checks below also show that a refused
        // public value takes the earlier key out of use.
        ASSERT_TRUE(p.Handshake(grp, salt, "pw", v));
        std::string key;
        EXPECT_FALSE(p.client.ComputeKey(bad, &key)) << ToHex(bad);
        EXPECT_FALSE(p.server.ComputeKey(bad, &key)) << ToHex(bad);
        // No key, no proof.
        EXPECT_FALSE(p.client.Respond(&key));
        // 20 bytes is the correct length of a proof, so the refusal does not come from the length.
        EXPECT_FALSE(p.server.Verify(std::string(20, '\0')));
    }
    // With the verifier 1, A v^u is A mod N on the server: A = 1, N - 1 and
    // N + 1 would fix the key.
    std::string nMinus1 = grp.N, nPlus1 = grp.N;
    // N is odd, so subtracting one only changes its last byte.
    nMinus1.back() = char(nMinus1.back() - 1);
    nPlus1.back() = char(nPlus1.back() + 1);
    // Modulo N these are 1, -1 and 1, and any power of them is again 1 or -1, whatever the
    // server's secret is.
    for (const std::string& bad : {std::string(1, '\1'), nMinus1, nPlus1}) {
        CSession server(Side::kServer);
        std::string B, key;
        ASSERT_TRUE(server.SetUsername("alice") && server.SetParams(grp.N, grp.g, salt));
        ASSERT_TRUE(server.SetAuthenticator(std::string(1, '\1')) && server.GenPub(&B));
        EXPECT_FALSE(server.ComputeKey(bad, &key)) << ToHex(bad);
    }
}

TEST(Srp, GroupChecks)
{
    Group grp;
    std::string salt("s");
    CSession client(Side::kClient), server(Side::kServer);
    // A client takes only the known groups, byte for byte.
    EXPECT_FALSE(client.SetParams(std::string(1, '\0') + grp.N, grp.g, salt));
    // The table does have a 1024-bit group with generator 5, but modulus and generator must match
    // as a pair.
    EXPECT_FALSE(client.SetParams(grp.N, std::string(1, '\5'), salt));
    EXPECT_TRUE(client.SetParams(grp.N, grp.g, salt));
    std::string n, g;
    client.GetParams(&n, &g);
    EXPECT_EQ(n, grp.N);
    // A server takes any odd modulus of at least 512 bits.
    std::string custom = grp.N;
    // Flipping one bit in the middle takes the modulus out of the table while its length and its
    // odd last byte stay.
    custom[5] = char(custom[5] ^ 0x10);
    EXPECT_TRUE(server.SetParams(custom, grp.g, salt));
    // 63 bytes are 504 bits, just below the limit.
    EXPECT_FALSE(server.SetParams(custom.substr(0, 63), grp.g, salt));
    custom.back() = char(custom.back() & 0xFE);
    EXPECT_FALSE(server.SetParams(custom, grp.g, salt));
    EXPECT_FALSE(server.SetParams(grp.N, std::string(), salt));
    // The verifier needs an odd modulus above 1.
    std::string even = grp.N;
    even.back() = char(even.back() & 0xFE);
    // An empty result is how ComputeVerifier reports failure.
    for (const std::string& n : {even, std::string(1, '\1'), std::string()})
        EXPECT_EQ(ZUB::Srp::ComputeVerifier("alice", "pw", n, grp.g, salt), "") << ToHex(n);
    // Without parameters nothing proceeds.
    CSession fresh(Side::kClient);
    std::string pub;
    // SetPassword depends on the group and salt, so SetParams has to come first.
    EXPECT_FALSE(fresh.SetPassword("pw"));
    EXPECT_FALSE(fresh.GenPub(&pub));
}

TEST(Srp, RandomBytesVary)
{
    uint8_t a[32] = {}, b[32] = {};
    ASSERT_TRUE(ZUB::Srp::RandomBytes(a, sizeof a));
    ASSERT_TRUE(ZUB::Srp::RandomBytes(b, sizeof b));
    // Two equal blocks of 256 random bits are practically impossible, so equality means that the
    // buffers were not filled randomly.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

} // namespace
