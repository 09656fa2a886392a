// Symbols for crash reports: a table of (section, offset, address, name,
// object) records sorted by address, read either from a linker map file
// ("Address" / "Static symbols" blocks of "ssss:oooooooo name address f
// object" lines) or from the function symbols of this process's own
// executable (its ELF symbol table, names demangled, addresses relocated
// to where the executable is loaded). The crash handler builds the table
// when it is installed or its map settings change, before any fault (the
// executable's symbols on a thread of its own), and the handler itself only
// looks symbols up (FindSymbol, FormatSymbol and GetReadableName allocate
// nothing) once the table is whole. The calls that fill or free the table
// take turns; lookups take no lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZUB {

struct TAddress {
    TAddress* m_pNext;   // list link while reading
    uint32_t m_nSection; // 1 is code
    uint64_t m_nOffset;
    uint64_t m_nAddress;
    char m_szName[128];
    char m_szObject[64];
};

// Reads a map file; true when the whole file parsed. On failure the table
// stays empty.
bool ParseMapFile(const char* szPath);
// Reads the running executable's function symbols, unless the table holds
// them already (the crash handler reads them on a thread of its own; a
// second reader keeps that table); true when any were found.
bool LoadExecutableSymbols();
// True while the table holds what LoadExecutableSymbols read (no map file
// was read and nothing was freed since).
bool HasExecutableSymbols();
// The record holding the address: the one starting there, else the
// nearest below; null below the first and above the last record.
const TAddress* FindSymbol(uint64_t nAddress);
// "%08x name+0x%04x (object)" for a code record and an address other than
// its start; false (nothing written) otherwise.
bool FormatSymbol(const TAddress* pRecord, uint64_t nAddress, char* szOut, size_t nOutSize);
// The readable name of a record: a leading '?' skipped, the text up to the
// first '@', preceded by "Class::" when a class name follows that '@'.
void GetReadableName(const char* szName, char* szOut, size_t nOutSize);
size_t GetSymbolCount();
void FreeMapSymbols();

} // namespace ZUB
