// The program version: a built-in text, overridden by the text of
// "Version.txt" when the file system has one. The application reads it once
// at start-up and keeps the version object.
#pragma once

#include "ZUB/core/crRefCounted.h"

#include <cstdint>

namespace ZUB {

class IVersion : public virtual IRefCounted {
public:
    virtual int32_t GetMajor() const = 0;
    virtual int32_t GetMinor() const = 0;
    virtual int32_t GetBuild() const = 0;
    virtual int32_t GetRevision() const = 0;
    // major * 100 + minor.
    virtual int32_t GetNumber() const = 0;
    // "%d.%02d" of major and minor.
    virtual const char* GetShortText() const = 0;
    // "%d.%02d.%03d" of major, minor and build.
    virtual const char* GetLongText() const = 0;
    // "Build %d (%s)" of build and the short text.
    virtual const char* GetBuildText() const = 0;
};

class Version : public IVersion, public CRefCounted {
public:
    int32_t GetMajor() const override { return m_nMajor; }
    int32_t GetMinor() const override { return m_nMinor; }
    int32_t GetBuild() const override { return m_nBuild; }
    int32_t GetRevision() const override { return m_nRevision; }
    int32_t GetNumber() const override { return m_nNumber; }
    const char* GetShortText() const override { return m_szShort; }
    const char* GetLongText() const override { return m_szLong; }
    const char* GetBuildText() const override { return m_szBuild; }

    // Reads major, minor, build and revision: each a run of digits, one
    // separator character between them. With all four present the number
    // and the texts are formed anew; with fewer, only the numbers found
    // change.
    void Parse(const char* szText);

private:
    int32_t m_nMajor = 0;
    int32_t m_nMinor = 0;
    int32_t m_nBuild = 0;
    int32_t m_nRevision = 0;
    int32_t m_nNumber = 0;
    char m_szShort[32] = "";
    char m_szLong[48] = "";
    char m_szBuild[80] = "";
};

// The version compiled into the program.
extern const char* const g_szBuiltInVersion;

// Creates the version from the built-in text, then parses szFileText (the
// content of "Version.txt") over it when not null, and logs the long text
// on the "Version" channel. The object is always handed out.
void LoadVersionFromText(RCPtr<IVersion>& out, const char* szFileText);

// Creates the version from the built-in text and parses the content of
// "Version.txt" over it when the file system has the file; logs "Failed
// loading of version file Version.txt" when it cannot be read, else the long
// text. The object is always handed out.
void LoadVersion(RCPtr<IVersion>& out);

} // namespace ZUB
