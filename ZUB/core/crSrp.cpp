// SRP-6 with k = 3 and SHA-1, as the classic SRP library's SRP-6 methods
// compute it (not the later SRP-6a with k = H(N|g) and padded values):
//
//   x  = H(s | H(U | ":" | P))              v = g^x mod N
//   client: a = R + bitlen(N)               A = g^a mod N
//   server: b = R                           B = (3v + g^b) mod N
//   u  = H(A | B)                           (the bytes as sent, no padding)
//   client: S = ((3(N - v) + B) mod N)^(a + u x) mod N
//   server: S = (A v^u mod N)^b mod N
//   K  = H(S | 00000000) | H(S | 00000001)  (40 bytes, S minimal)
//   M1 = H((H(N) xor H(g)) | H(U) | s | A | B | K)
//   M2 = H(A | M1 | K)
//
// R is 32 random bytes. N, g and s enter M1 exactly as given to SetParams.
// A server also accepts the older proof H(B | K), checked first, and then
// answers H(A | K); clients of the SRP-6 method never send it.
#include "ZUB/core/crSrp.h"

#include "ZUB/core/crSha1.h"

#include <gmp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ZUB::Srp {

namespace {

constexpr size_t kHashSize = Sha1::kDigestSize;
constexpr size_t kSecretBytes = 32;
constexpr unsigned kMinModulusBits = 512;
constexpr long kConfMaxBytes = 4 << 20;

const char s_szT64Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";

// The groups a client accepts, in t64 as the configuration files write them.
struct KnownGroup {
    unsigned m_nBits;
    unsigned m_nGenerator;
    const char* m_szModulus;
};

const KnownGroup s_aKnownGroups[] = {
#include "ZUB/core/crSrpGroups.inc"
};

// An mpz_t that clears itself, and wipes its limbs first.
class Mpz {
public:
    Mpz() { mpz_init(m_z); }
    ~Mpz()
    {
        Wipe();
        mpz_clear(m_z);
    }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;

    operator mpz_ptr() { return m_z; }
    operator mpz_srcptr() const { return m_z; }
    // GMP's macro forms (mpz_sgn, mpz_odd_p) reach through the pointer.
    const __mpz_struct* operator->() const { return m_z; }

    void Wipe()
    {
        size_t n = mpz_size(m_z);
        if (n) {
            volatile mp_limb_t* p = mpz_limbs_write(m_z, n);
            for (size_t i = 0; i < n; ++i)
                p[i] = 0;
        }
        mpz_limbs_finish(m_z, 0);
    }

private:
    mpz_t m_z;
};

void FromBytes(mpz_ptr z, const std::string& bytes)
{
    if (bytes.empty())
        mpz_set_ui(z, 0);
    else
        mpz_import(z, bytes.size(), 1, 1, 1, 0, bytes.data());
}

// Minimal big-endian form: zero gives the empty string.
std::string ToBytes(mpz_srcptr z)
{
    size_t n = (mpz_sizeinbase(z, 2) + 7) / 8;
    if (mpz_sgn(z) == 0)
        return std::string();
    std::string out(n, '\0');
    size_t nWritten = 0;
    mpz_export(out.data(), &nWritten, 1, 1, 1, 0, z);
    out.resize(nWritten);
    return out;
}

void Wipe(std::string& s)
{
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

std::string Hash(const std::string& a)
{
    uint8_t d[kHashSize];
    Sha1::Digest(a.data(), a.size(), d);
    return std::string(reinterpret_cast<char*>(d), kHashSize);
}

class Hasher {
public:
    Hasher& Add(const std::string& s)
    {
        m_hash.Update(s.data(), s.size());
        return *this;
    }
    std::string Done()
    {
        uint8_t d[kHashSize];
        m_hash.Final(d);
        return std::string(reinterpret_cast<char*>(d), kHashSize);
    }

private:
    Sha1 m_hash;
};

bool EqualConstTime(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    volatile uint8_t diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff = diff | uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

// x = H(s | H(U | ":" | P)), a 160-bit number, not reduced.
void ComputeX(mpz_ptr x, const std::string& user, const std::string& password, const std::string& salt)
{
    std::string inner = Hasher().Add(user).Add(":").Add(password).Done();
    std::string xBytes = Hasher().Add(salt).Add(inner).Done();
    FromBytes(x, xBytes);
    Wipe(inner);
    Wipe(xBytes);
}

// base^exp mod N for a secret exponent; N must be odd. A zero exponent, which
// the side-channel resistant routine does not take, gives 1.
void PowSecret(mpz_ptr out, mpz_srcptr base, mpz_srcptr exp, mpz_srcptr N)
{
    if (mpz_sgn(exp) == 0)
        mpz_set_ui(out, 1);
    else
        mpz_powm_sec(out, base, exp, N);
}

// K = MGF1-SHA1(S, 40).
std::string SessionKey(mpz_srcptr S)
{
    std::string s = ToBytes(S);
    std::string counter0("\0\0\0\0", 4), counter1("\0\0\0\1", 4);
    std::string key = Hasher().Add(s).Add(counter0).Done() + Hasher().Add(s).Add(counter1).Done();
    Wipe(s);
    return key;
}

bool UsableGroup(mpz_srcptr N, mpz_srcptr g)
{
    return mpz_sizeinbase(N, 2) >= kMinModulusBits && mpz_odd_p(N) && mpz_sgn(g) > 0;
}

struct DecodedGroup {
    std::string m_N;
    std::string m_g;
};

const std::vector<DecodedGroup>& KnownGroups()
{
    static const std::vector<DecodedGroup> s_groups = [] {
        std::vector<DecodedGroup> v;
        for (const KnownGroup& k : s_aKnownGroups) {
            DecodedGroup d;
            d.m_N = T64Decode(k.m_szModulus, std::strlen(k.m_szModulus));
            d.m_g = std::string(1, char(k.m_nGenerator));
            v.push_back(std::move(d));
        }
        return v;
    }();
    return s_groups;
}

} // namespace

bool RandomBytes(void* pOut, size_t nLength)
{
    uint8_t* p = static_cast<uint8_t*>(pOut);
    while (nLength) {
        ssize_t n = getrandom(p, nLength, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        nLength -= size_t(n);
    }
    return true;
}

std::string T64Encode(const std::string& bytes)
{
    std::string digits;
    unsigned nAcc = 0;
    int nBits = 0;
    for (size_t i = bytes.size(); i-- > 0;) {
        nAcc |= unsigned(uint8_t(bytes[i])) << nBits;
        nBits += 8;
        while (nBits >= 6) {
            digits += s_szT64Digits[nAcc & 63];
            nAcc >>= 6;
            nBits -= 6;
        }
    }
    if (nBits > 0)
        digits += s_szT64Digits[nAcc & 63];
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    return std::string(digits.rbegin(), digits.rend());
}

std::string T64Decode(const char* szText, size_t nLength)
{
    size_t nStart = 0;
    while (nStart < nLength && (szText[nStart] == ' ' || szText[nStart] == '\t' || szText[nStart] == '\n'))
        ++nStart;
    size_t nEnd = nStart;
    while (nEnd < nLength && szText[nEnd] && std::strchr(s_szT64Digits, szText[nEnd]))
        ++nEnd;
    std::string bytes;
    unsigned nAcc = 0;
    int nBits = 0;
    for (size_t i = nEnd; i-- > nStart;) {
        nAcc |= unsigned(std::strchr(s_szT64Digits, szText[i]) - s_szT64Digits) << nBits;
        nBits += 6;
        if (nBits >= 8) {
            bytes += char(nAcc & 0xFF);
            nAcc >>= 8;
            nBits -= 8;
        }
    }
    if (nBits > 0)
        bytes += char(nAcc & 0xFF);
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    return std::string(bytes.rbegin(), bytes.rend());
}

bool ParseFirstConfEntry(const char* pText, size_t nLength, ConfEntry* pOut)
{
    size_t nPos = 0;
    while (nPos < nLength) {
        size_t nLineEnd = nPos;
        while (nLineEnd < nLength && pText[nLineEnd] != '\n')
            ++nLineEnd;
        // Fields split at ':'; a '\r' ends its field and the rest of the line.
        std::vector<std::string> fields(1);
        for (size_t i = nPos; i < nLineEnd; ++i) {
            char c = pText[i];
            if (c == '\r')
                break;
            if (c == ':')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        nPos = nLineEnd + 1;
        if (fields.size() < 3)
            continue;
        int nIndex = std::atoi(fields[0].substr(0, 15).c_str());
        std::string N = T64Decode(fields[1].data(), fields[1].size());
        std::string g = T64Decode(fields[2].data(), fields[2].size());
        if (nIndex > 0 && !N.empty() && !g.empty()) {
            pOut->m_nIndex = nIndex;
            pOut->m_N = std::move(N);
            pOut->m_g = std::move(g);
            return true;
        }
    }
    return false;
}

bool ReadFirstConfEntry(const char* szPath, ConfEntry* pOut)
{
    std::FILE* f = std::fopen(szPath, "rb");
    if (!f)
        return false;
    std::string text;
    char buffer[4096];
    size_t n;
    bool bTooLong = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (text.size() + n > size_t(kConfMaxBytes)) {
            bTooLong = true;
            break;
        }
        text.append(buffer, n);
    }
    std::fclose(f);
    return !bTooLong && ParseFirstConfEntry(text.data(), text.size(), pOut);
}

std::string ComputeVerifier(const std::string& user, const std::string& password,
                            const std::string& N, const std::string& g, const std::string& salt)
{
    Mpz n, gen, x, v;
    FromBytes(n, N);
    FromBytes(gen, g);
    if (!mpz_odd_p(n) || mpz_cmp_ui(n, 1) <= 0)
        return std::string();
    ComputeX(x, user, password, salt);
    PowSecret(v, gen, x, n);
    return ToBytes(v);
}

bool MakePasswordEntry(const char* szUser, const char* szPassword, const std::string& N,
                       const std::string& g, std::string* pVerifier, std::string* pSalt)
{
    Mpz n, gen;
    FromBytes(n, N);
    FromBytes(gen, g);
    if (!UsableGroup(n, gen))
        return false;
    std::string salt(10, '\0');
    do {
        if (!RandomBytes(salt.data(), salt.size()))
            return false;
    } while (salt.find_first_not_of('\0') == std::string::npos);
    // A leading zero byte would be lost in the t64 form of the salt.
    if (salt[0] == 0)
        salt[0] = char(0xFF);
    *pVerifier = ComputeVerifier(szUser ? szUser : "", szPassword ? szPassword : "", N, g, salt);
    *pSalt = salt;
    return true;
}

size_t GetKnownGroupCount()
{
    return KnownGroups().size();
}

void GetKnownGroup(size_t nIndex, std::string* pN, std::string* pg)
{
    const DecodedGroup& d = KnownGroups().at(nIndex);
    *pN = d.m_N;
    *pg = d.m_g;
}

struct CSession::State {
    Side m_side;
    std::string m_user;
    // Group and salt exactly as given, and the user hash taken then.
    std::string m_NIn, m_gIn, m_salt, m_userHash;
    Mpz m_N, m_g;
    bool m_bParams = false;
    Mpz m_x;            // client: from the password
    Mpz m_v;            // verifier: derived (client) or stored (server)
    bool m_bVerifier = false;
    Mpz m_secret;       // a or b
    std::string m_testSecret;
    bool m_bSecret = false;
    std::string m_ownPublic;   // minimal form, as sent
    std::string m_peerPublic;  // exactly as received
    std::string m_key;
    std::string m_M1;
    bool m_bLegacy = false;
    bool m_bResponded = false;
    bool m_bVerifyTried = false;
    bool m_bVerified = false;

    const std::string& A() const { return m_side == Side::kClient ? m_ownPublic : m_peerPublic; }
    const std::string& B() const { return m_side == Side::kClient ? m_peerPublic : m_ownPublic; }

    const std::string& M1()
    {
        if (m_M1.empty()) {
            std::string hN = Hash(m_NIn), hg = Hash(m_gIn);
            for (size_t i = 0; i < kHashSize; ++i)
                hN[i] = char(hN[i] ^ hg[i]);
            m_M1 = Hasher().Add(hN).Add(m_userHash).Add(m_salt).Add(A()).Add(B()).Add(m_key).Done();
        }
        return m_M1;
    }
    std::string M2() { return Hasher().Add(A()).Add(M1()).Add(m_key).Done(); }
};

CSession::CSession(Side side) : m_pState(std::make_unique<State>())
{
    m_pState->m_side = side;
}

CSession::~CSession()
{
    State& s = *m_pState;
    Wipe(s.m_key);
    Wipe(s.m_testSecret);
}

CSession::Side CSession::GetSide() const
{
    return m_pState->m_side;
}

bool CSession::SetUsername(const char* szName)
{
    m_pState->m_user = szName ? szName : "";
    return true;
}

bool CSession::SetParams(const std::string& N, const std::string& g, const std::string& salt)
{
    State& s = *m_pState;
    s.m_bParams = false;
    s.m_NIn = N;
    s.m_gIn = g;
    s.m_salt = salt;
    FromBytes(s.m_N, N);
    FromBytes(s.m_g, g);
    if (!UsableGroup(s.m_N, s.m_g))
        return false;
    if (s.m_side == Side::kClient) {
        // A client only trusts the well-known groups, byte for byte, so a
        // server cannot hand it a weak modulus.
        bool bKnown = false;
        for (const DecodedGroup& k : KnownGroups())
            bKnown = bKnown || (k.m_N == N && k.m_g == g);
        if (!bKnown)
            return false;
    }
    s.m_userHash = Hash(s.m_user);
    s.m_bParams = true;
    return true;
}

void CSession::GetParams(std::string* pN, std::string* pg) const
{
    *pN = m_pState->m_NIn;
    *pg = m_pState->m_gIn;
}

bool CSession::SetPassword(const char* szPassword)
{
    State& s = *m_pState;
    if (s.m_side != Side::kClient || !s.m_bParams)
        return false;
    ComputeX(s.m_x, s.m_user, szPassword ? szPassword : "", s.m_salt);
    PowSecret(s.m_v, s.m_g, s.m_x, s.m_N);
    s.m_bVerifier = true;
    return true;
}

bool CSession::SetAuthenticator(const std::string& verifier)
{
    State& s = *m_pState;
    if (s.m_side != Side::kServer)
        return false;
    FromBytes(s.m_v, verifier);
    s.m_bVerifier = true;
    return true;
}

void CSession::SetSecretForTest(const std::string& secret)
{
    m_pState->m_testSecret = secret;
}

bool CSession::GenPub(std::string* pPublic)
{
    State& s = *m_pState;
    if (!s.m_bParams || (s.m_side == Side::kServer && !s.m_bVerifier))
        return false;
    if (!s.m_testSecret.empty()) {
        FromBytes(s.m_secret, s.m_testSecret);
    } else {
        std::string r(kSecretBytes, '\0');
        do {
            if (!RandomBytes(r.data(), r.size()))
                return false;
            FromBytes(s.m_secret, r);
        } while (mpz_sgn(s.m_secret) == 0);
        Wipe(r);
        if (s.m_side == Side::kClient)
            mpz_add_ui(s.m_secret, s.m_secret, mpz_sizeinbase(s.m_N, 2));
    }
    Mpz pub;
    PowSecret(pub, s.m_g, s.m_secret, s.m_N);
    if (s.m_side == Side::kServer) {
        Mpz kv;
        mpz_mul_ui(kv, s.m_v, 3);
        mpz_add(pub, pub, kv);
        mpz_mod(pub, pub, s.m_N);
    }
    s.m_ownPublic = ToBytes(pub);
    s.m_bSecret = true;
    s.m_key.clear();
    s.m_M1.clear();
    *pPublic = s.m_ownPublic;
    return true;
}

bool CSession::ComputeKey(const std::string& peerPublic, std::string* pKey)
{
    State& s = *m_pState;
    if (!s.m_bParams || !s.m_bVerifier || !s.m_bSecret)
        return false;
    s.m_key.clear();
    s.m_M1.clear();
    if (peerPublic.size() > (mpz_sizeinbase(s.m_N, 2) + 7) / 8)
        return false;
    Mpz peer, u, S;
    FromBytes(peer, peerPublic);
    s.m_peerPublic = peerPublic;
    FromBytes(u, Hasher().Add(s.A()).Add(s.B()).Done());

    if (s.m_side == Side::kClient) {
        // B = 0 or B >= N would let the server fix the key.
        if (mpz_sgn(peer) == 0 || mpz_cmp(peer, s.m_N) >= 0)
            return false;
        Mpz base, exp;
        mpz_sub(base, s.m_N, s.m_v);
        mpz_mul_ui(base, base, 3);
        mpz_add(base, base, peer);
        mpz_mod(base, base, s.m_N);
        mpz_mul(exp, u, s.m_x);
        mpz_add(exp, exp, s.m_secret);
        PowSecret(S, base, exp, s.m_N);
    } else {
        // A v^u in {0, 1, N-1} (A = 0 mod N among them) would fix the key.
        Mpz t, nMinus1;
        mpz_powm(t, s.m_v, u, s.m_N);
        mpz_mul(t, t, peer);
        mpz_mod(t, t, s.m_N);
        mpz_sub_ui(nMinus1, s.m_N, 1);
        if (mpz_cmp_ui(t, 1) <= 0 || mpz_cmp(t, nMinus1) == 0)
            return false;
        PowSecret(S, t, s.m_secret, s.m_N);
    }
    s.m_key = SessionKey(S);
    s.m_M1.clear();
    s.m_bLegacy = false;
    s.m_bResponded = s.m_bVerifyTried = s.m_bVerified = false;
    *pKey = s.m_key;
    return true;
}

bool CSession::Respond(std::string* pProof)
{
    State& s = *m_pState;
    if (s.m_key.empty() || s.m_bResponded)
        return false;
    if (s.m_side == Side::kClient) {
        *pProof = s.M1();
    } else {
        if (!s.m_bVerified)
            return false;
        *pProof = s.m_bLegacy ? Hasher().Add(s.A()).Add(s.m_key).Done() : s.M2();
    }
    s.m_bResponded = true;
    return true;
}

bool CSession::Verify(const std::string& proof)
{
    State& s = *m_pState;
    if (s.m_key.empty() || s.m_bVerifyTried)
        return false;
    s.m_bVerifyTried = true;
    if (s.m_side == Side::kClient) {
        s.m_bVerified = EqualConstTime(proof, s.M2());
    } else if (EqualConstTime(proof, Hasher().Add(s.B()).Add(s.m_key).Done())) {
        s.m_bLegacy = true;
        s.m_bVerified = true;
    } else {
        s.m_bVerified = EqualConstTime(proof, s.M1());
    }
    return s.m_bVerified;
}

} // namespace ZUB::Srp
