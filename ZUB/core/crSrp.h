// SRP-6 password logins (k = 3, SHA-1), computed the way peers running the
// classic SRP library's SRP-6 client and server methods expect.
//
// A session is made for one side. Both sides set the user name, then the
// group and salt (SetParams, which hashes the user name set at that moment).
// The client then sets the password; the server sets the stored verifier.
// Each side makes its public value (GenPub), computes the shared key from the
// peer's (ComputeKey), and the two proofs follow: the client responds first
// (M1) and verifies the server's answer (M2); the server verifies M1 and only
// then responds. Respond and Verify work once each.
//
// Byte strings are raw big-endian numbers in std::string. Values are sent
// with leading zero bytes stripped ("minimal" form) and read unsigned, so
// leading zeros do no harm on input. Secret exponents are powered with
// GMP's side-channel resistant mpz_powm_sec; a peer's public value that is 0
// modulo N is refused; proofs are compared in constant time.
//
// The module also reads the "tpasswd" configuration format (lines
// index:N:g with numbers in the library's own base-64 form, "t64") and builds
// password entries (verifier and salt) for new accounts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ZUB::Srp {

// Fills the range from the operating system's random generator; false only
// when the system refuses.
bool RandomBytes(void* pOut, size_t nLength);

// The t64 numeral of a big-endian byte string: digits
// "0-9A-Za-z./", no padding, leading zero digits left out (zero gives "").
std::string T64Encode(const std::string& bytes);
// Skips leading blanks, tabs and newlines, stops at the first character
// outside the alphabet, and returns the value in minimal form.
std::string T64Decode(const char* szText, size_t nLength);

struct ConfEntry {
    int m_nIndex = 0;
    std::string m_N;
    std::string m_g;
};

// The first entry of configuration text: the first line whose first field
// gives a positive index and whose N and g decode to at least one byte.
bool ParseFirstConfEntry(const char* pText, size_t nLength, ConfEntry* pOut);
// Reads a configuration file (native path) and takes its first entry; false
// when the file cannot be read or holds no entry.
bool ReadFirstConfEntry(const char* szPath, ConfEntry* pOut);

// x = H(salt | H(user | ":" | password)) and the verifier min(g^x mod N).
std::string ComputeVerifier(const std::string& user, const std::string& password,
                            const std::string& N, const std::string& g, const std::string& salt);
// A new account's credentials for group (N, g): a fresh 10-byte salt (never
// all zero, first byte never zero) and the verifier. False when the group is
// unusable or no random bytes are available.
bool MakePasswordEntry(const char* szUser, const char* szPassword, const std::string& N,
                       const std::string& g, std::string* pVerifier, std::string* pSalt);

// The groups a client accepts, smallest first (13, 512 to 8192 bits).
size_t GetKnownGroupCount();
void GetKnownGroup(size_t nIndex, std::string* pN, std::string* pg);

class CSession {
public:
    enum class Side { kClient, kServer };

    explicit CSession(Side side);
    ~CSession();
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    Side GetSide() const;

    // The name is taken up to its first NUL.
    bool SetUsername(const char* szName);
    // Stores the group and salt as given and starts the proof; fails for a
    // missing part, N below 512 bits or even, and, on a client, a group that
    // is not one of the known groups byte for byte.
    bool SetParams(const std::string& N, const std::string& g, const std::string& salt);
    void GetParams(std::string* pN, std::string* pg) const;
    // Client: derives x and the verifier from the password (after SetParams).
    bool SetPassword(const char* szPassword);
    // Server: the stored verifier of the account.
    bool SetAuthenticator(const std::string& verifier);
    // This side's public value, in minimal form.
    bool GenPub(std::string* pPublic);
    // The 40-byte session key from the peer's public value.
    bool ComputeKey(const std::string& peerPublic, std::string* pKey);
    // This side's proof: M1 on a client, M2 on a server (after Verify).
    bool Respond(std::string* pProof);
    // Checks the peer's proof: M2 on a client, M1 on a server.
    bool Verify(const std::string& proof);

    // Uses the given number as the whole secret exponent of GenPub instead
    // of a fresh random one; for checking the computations against known
    // values only.
    void SetSecretForTest(const std::string& secret);

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

} // namespace ZUB::Srp
