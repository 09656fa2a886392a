/*
 * Opens a list of shared libraries and resolves symbols across them in list order, with both steps
 * keeping only the first failure in one shared error string.
 */
#include "Platform/ptLibrary.h"

#include <dlfcn.h>

namespace Platform {

LibraryLoader::LibraryLoader(std::initializer_list<const char*> names)
{
    for (const char* szName : names) {
        m_Names += m_Names.empty() ? szName : std::string(", ") + szName;
        void* p = dlopen(szName, RTLD_NOW | RTLD_LOCAL);
        if (!p) {
            const char* szWhy = dlerror();
            m_Error = szWhy ? szWhy : std::string(szName) + " cannot be loaded";
            // An empty list makes each later Lookup return null at once, so the load error stays
            // the one reported.
            m_Libraries.clear();
            return;
        }
        m_Libraries.push_back(p);
    }
}

void* LibraryLoader::Lookup(const char* szName)
{
    if (m_Libraries.empty())
        return nullptr;
    for (void* p : m_Libraries)
        if (void* f = dlsym(p, szName))
            return f;
    if (m_Error.empty())
        m_Error = m_Names + " has no " + szName;
    return nullptr;
}

} // namespace Platform
