// Shared libraries the program loads by their fixed names on first use
// rather than linking them (SDL, OpenAL Soft, libsndfile, libcurl,
// FFmpeg): a library linked with the program is loaded and bound before
// main at every start, whether or not the run uses it.
//
// Each user lists its functions once, X(name) for each, and makes its
// table and its lookup from that list:
//
//   #define FUNCTIONS(X) X(sf_close) X(sf_strerror)
//   struct Table { FUNCTIONS(PT_LIBRARY_POINTER) };
//   Platform::LibraryLoader loader({"libsndfile.so.1"});
//   Table table;
//   FUNCTIONS(PT_LIBRARY_FIND)   // uses the names loader and table
//   if (!loader.FoundAll()) ...  // loader.GetError() says why
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// A table's member for one function, null until found.
#define PT_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
// Looks one function up through `loader` into `table`'s member.
#define PT_LIBRARY_FIND(name) loader.Find(table.name, #name);

namespace Platform {

class LibraryLoader {
public:
    // Loads the libraries in turn (their own symbols kept to themselves)
    // and stops at the first that cannot be loaded. They are never closed:
    // the threads and callbacks they start live as long as the process.
    explicit LibraryLoader(std::initializer_list<const char*> names);

    // Sets pfn to the function named szName in the first library that has
    // it, null when none has it or a library failed to load.
    template <class Function>
    void Find(Function*& pfn, const char* szName)
    {
        pfn = reinterpret_cast<Function*>(Lookup(szName));
    }

    // True when every library loaded and every function looked up so far
    // was found.
    bool FoundAll() const { return m_Error.empty(); }
    // The first failure: the loader's reason, or "<library> has no <name>".
    const std::string& GetError() const { return m_Error; }

private:
    void* Lookup(const char* szName);

    std::vector<void*> m_Libraries;
    std::string m_Names; // the libraries' names, for the error
    std::string m_Error;
};

} // namespace Platform
