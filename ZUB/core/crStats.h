// Statistics reporters and the section profiler.
//
// StatsSender is the base of the program's statistics reporters. Each one
// files itself, with an integer order key, into one global list kept in
// ascending key order (equal keys keep their registration order); its
// destructor takes it out again. Nothing walks the list: reporters are
// reached through their owners. The list is guarded by its own lock, so
// senders may be made and destroyed on any thread; a sender destroyed after
// the list itself is gone (at process exit) leaves it alone.
//
// Profiler measures named code sections with the processor's time-stamp
// counter. While it runs, the thread that started it is pinned to the
// lowest processor it may use, so that all readings come from one counter.
// Its report is a semicolon-separated table or an HTML page. The profiler
// keeps no lock: it is driven from the thread that runs the scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZUB {

class StatsSender {
public:
    explicit StatsSender(int32_t nOrderKey);
    virtual ~StatsSender();
    StatsSender(const StatsSender&) = delete;
    StatsSender& operator=(const StatsSender&) = delete;

    virtual void OnFrame() {}
    // Writes the statistics text into szBuffer (nBufferSize bytes) and
    // returns the number of characters written. pUnused is ignored.
    virtual int GetStats(float fElapsedSeconds, void* pUnused, int nFrameCount, char* szBuffer, int nBufferSize) = 0;
    virtual bool GetFlag() { return false; }
    virtual const char* GetTitle() { return ""; }
};

// The registered senders in list order (for diagnostics).
void GetStatsSenders(std::vector<StatsSender*>& senders);

struct ProfileSection {
    static constexpr uint64_t kNoMinimum = 0x00000000FFFFFFFFull;

    std::string m_Name;
    std::string m_Group;
    int32_t m_bOpen = 0;
    uint64_t m_nMinTicks = kNoMinimum;
    uint64_t m_nMaxTicks = 0;
    uint64_t m_nTotalTicks = 0;
    uint64_t m_nStartTicks = 0;
    int32_t m_nCount = 0;
};

class Profiler {
public:
    virtual ~Profiler();

    // Adds a section and returns its index.
    int AddSection(const char* szName, const char* szGroup);
    void BeginSection(int nIndex);
    // Counts the ticks since BeginSection into the section.
    void EndSection(int nIndex);

    // Pins the thread, resets every section and starts counting; nothing
    // when already running.
    void Start();
    // Restores the thread's processors, ends the open sections and adds the
    // time since Start; nothing when not running.
    void Stop();
    bool IsRunning() const { return m_bRunning; }

    // What Save writes to a file of this name: the HTML page when the name
    // ends in ".html" or ".htm" (any case, five characters at least), else
    // the table. A running profiler is stopped for the report and started
    // again, which restarts its sections.
    void Report(const char* szFileName, std::string& out);
    static bool IsHtmlName(const char* szFileName);

    size_t GetSectionCount() const { return m_Sections.size(); }
    const ProfileSection& GetSection(size_t nIndex) const { return m_Sections[nIndex]; }
    uint64_t GetCountedTicks() const { return m_nCountedTicks; }
    uint64_t GetElapsedMs() const { return m_nElapsedMs; }

protected:
    // The time-stamp counter and a millisecond clock.
    virtual uint64_t ReadTicks();
    virtual uint64_t ReadMilliseconds();

private:
    void FormatTable(std::string& out) const;
    void FormatHtml(std::string& out) const;
    void PinThread();
    void UnpinThread();

    bool m_bRunning = false;
    std::vector<ProfileSection> m_Sections;
    uint64_t m_nStartMs = 0;
    uint64_t m_nElapsedMs = 0;
    uint64_t m_nStartTicks = 0;
    uint64_t m_nCountedTicks = 0;
    std::vector<unsigned char> m_SavedAffinity;
};

} // namespace ZUB
