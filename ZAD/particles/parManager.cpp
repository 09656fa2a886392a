// The particle manager: reading ".par.xml" files into templates, the live
// set and its tick, reloading, and the loader the loading screen runs.
//
// A file is read event by event: a "my:behavior" element creates its
// behaviour by type, every element inside it is handed to that behaviour's
// ReadXml, and the behaviour's end runs PostLoad and adds it. An unknown
// type stops the file there ("Invalid behavior"); what was read before
// stays. A file that cannot be opened leaves a reload alone, so a file that
// is briefly missing does not wipe the systems made from it.
#include "ZAD/particles/parManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ZAD/config/reConfigVars.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

namespace ZAD::Particles {

ManagerImpl* g_pManager = nullptr;

namespace {

ZUB::DebugCategory g_dcParticleManager(5, "ParticleManager");
const ZUB::ErrorCategory g_szInvalidBehavior = "Invalid Behavior";
const ZUB::ErrorCategory g_szTooManyBehaviors = "Too Many Behaviors";
const ZUB::ErrorCategory g_szBadParticleValue = "Bad Particle Value";

// The largest magnitude a number written with a fraction or an exponent may
// have in a particle file: sizes, speeds, times and angles are far below.
constexpr double kMaxParticleValue = 1.0e6;

// Null when every attribute of the element that is a number is finite and,
// when written as a fraction or with an exponent, within the limit; else the
// error naming the attribute. Whole numbers (counts, packed colours, hex)
// are not limited.
ZUB::ErrorCategory CheckNumbers(ZUB::IXmlElement* pElement)
{
    for (int i = 0, n = pElement->GetAttributeCount(); i < n; ++i) {
        const char* szValue = pElement->GetAttributeValue(i);
        if (!szValue)
            continue;
        char* pEnd = nullptr;
        const double f = std::strtod(szValue, &pEnd);
        if (pEnd == szValue || *pEnd != '\0')
            continue;
        const bool bHex = std::strpbrk(szValue, "xX") != nullptr;
        const bool bReal = !bHex && std::strpbrk(szValue, ".eE") != nullptr;
        if (!std::isfinite(f) || (bReal && std::fabs(f) > kMaxParticleValue))
            return ZUB::SetError(g_szBadParticleValue, "%s=\"%s\" of <%s> is not a finite value within 1e6",
                                 pElement->GetAttributeName(i), szValue, pElement->GetName());
    }
    return nullptr;
}
// Original paths of the files behind the templates, for reloading on a
// file system that tells case apart.
std::map<ZUB::InternedStr, std::string> g_TemplatePaths;
bool g_bLastOpenFailed = false;

} // namespace

std::mutex& ManagerLock()
{
    static std::mutex s_Lock;
    return s_Lock;
}

std::mutex& FrameLock()
{
    static std::mutex s_Lock;
    return s_Lock;
}

ManagerImpl::~ManagerImpl()
{
    for (auto& [name, p] : m_Templates)
        delete p;
    for (RenderObj* p : m_ReleaseList) {
        m_Live.erase(p);
        delete p;
    }
    for (RenderObj* p : m_Live)
        delete p;
    delete m_pCurrentBehavior;
}

ZUB::ErrorCategory ManagerImpl::OnElementStart(ZUB::IXmlElement* pElement)
{
    if (ZUB::ErrorCategory err = CheckNumbers(pElement))
        return err;
    if (pElement->GetNameID() == N().behavior) {
        delete m_pCurrentBehavior;
        m_pCurrentBehavior = nullptr;
        if (m_pCurrentInstance && m_pCurrentInstance->GetBehaviorCount() >= RenderObj::kMaxBehaviors)
            return ZUB::SetError(g_szTooManyBehaviors, "a system holds at most %d behaviours",
                                 RenderObj::kMaxBehaviors);
        m_pCurrentBehavior = CreateBehavior(pElement->GetAttribute(N().type));
        if (!m_pCurrentBehavior)
            return ZUB::SetError(g_szInvalidBehavior, "no other information available");
        return nullptr;
    }
    if (m_pCurrentBehavior)
        m_pCurrentBehavior->ReadXml(pElement);
    return nullptr;
}

ZUB::ErrorCategory ManagerImpl::OnElementEnd(ZUB::IXmlElement* pElement)
{
    if (pElement->GetNameID() == N().behavior && m_pCurrentBehavior) {
        m_pCurrentBehavior->PostLoad();
        if (m_pCurrentInstance)
            m_pCurrentInstance->AddBehavior(m_pCurrentBehavior);
        else
            delete m_pCurrentBehavior;
        m_pCurrentBehavior = nullptr;
    }
    return nullptr;
}

RenderObj* ManagerImpl::LoadFile(const char* szPath, const std::string* pText)
{
    auto* pInstance = new RenderObj;
    m_pCurrentInstance = pInstance;
    m_pCurrentBehavior = nullptr;
    g_bLastOpenFailed = false;

    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::ErrorCategory err = nullptr;
    if (pText)
        ZUB::CreateStaticMemBlock(pBlock, const_cast<char*>(pText->data()), static_cast<uint32_t>(pText->size()));
    else
        err = ZUB::FS::Open(pBlock, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead);
    if (err) {
        g_bLastOpenFailed = true;
        ZUB_LOG_INFO(ZUB::g_dcDebug, "%s", err);
        ZUB_LOG_INFO(ZUB::g_dcDebug, "Error parsing xml file: %s (%d : %d) - %s", szPath, -1, -1, "cannot open");
    } else {
        ZUB::RCPtr<ZUB::IXmlParser> pParser;
        ZUB::CreateXmlParser(pParser);
        err = pParser->Parse(pBlock, this);
        if (err == g_szBadParticleValue) {
            // A file with such a value is refused whole: the system is left
            // without behaviours, as one whose file cannot be opened.
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "Particle file %s refused: %s", szPath,
                          ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : err);
            delete m_pCurrentBehavior;
            m_pCurrentBehavior = nullptr;
            delete pInstance;
            pInstance = new RenderObj;
            m_pCurrentInstance = pInstance;
        } else if (err == g_szInvalidBehavior) {
            std::string native;
            if (ZUB::FS::ToOSPath(szPath, native))
                native = szPath;
            ZUB_LOG_ERROR(ZUB::g_dcDebug, "%s(%d): Invalid behavior", native.c_str(), 0);
        } else if (err) {
            const char* szText = pParser->GetErrorString();
            ZUB_LOG_INFO(ZUB::g_dcDebug, "%s", err);
            ZUB_LOG_INFO(ZUB::g_dcDebug, "Error parsing xml file: %s (%d : %d) - %s", szPath,
                         pParser->GetErrorLine(), pParser->GetErrorColumn(), szText ? szText : "");
        }
    }
    // A behaviour cut off by an error was never added.
    delete m_pCurrentBehavior;
    m_pCurrentBehavior = nullptr;

    const char* szSlash = std::strrchr(szPath, '/');
    if (szSlash && strncasecmp(szSlash, "/rain", 5) == 0)
        pInstance->MarkRain();
    for (int32_t i = 0; i < pInstance->GetBehaviorCount(); ++i)
        pInstance->GetBehavior(i)->ScaleTimes(pInstance->GetSimulFps());
    pInstance->AssignDrawGroups();
    pInstance->BindBehaviors();
    m_pCurrentInstance = nullptr;
    return pInstance;
}

void InitManager()
{
    if (!g_pManager)
        g_pManager = new ManagerImpl;
}

int32_t GetEffectiveDensity()
{
    if (!g_pManager)
        return 100;
    return static_cast<int32_t>(int64_t(g_pManager->m_Density) * g_pManager->m_Detail / 1000);
}

std::string SystemNameOf(const char* szPath)
{
    std::string name(szPath);
    if (name.size() >= 8)
        name.resize(name.size() - 8);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

RenderObj* LoadParticleFile(const char* szPath)
{
    InitManager();
    return g_pManager->LoadFile(szPath);
}

void LoadParticleSystem(const char* szPath)
{
    RenderObj* p = LoadParticleFile(szPath);
    const ZUB::InternedStr name(SystemNameOf(szPath).c_str());
    RenderObj*& slot = g_pManager->m_Templates[name];
    delete slot;
    slot = p;
    g_TemplatePaths[name] = szPath;
}

IRenderObj* CreateInstance(const char* szName)
{
    if (!g_pManager || !szName)
        return nullptr;
    // The template is cloned under the manager lock too: ReloadAll
    // rewrites templates under it.
    std::lock_guard<std::mutex> lock(ManagerLock());
    auto it = g_pManager->m_Templates.find(ZUB::InternedStr(szName));
    if (it == g_pManager->m_Templates.end())
        return nullptr;
    auto* p = static_cast<RenderObj*>(it->second->Clone());
    p->SetStartFrame(static_cast<int32_t>(int64_t(p->GetSimulFps()) * static_cast<uint32_t>(g_pManager->m_CurrentTime) / 1000));
    g_pManager->m_Live.insert(p);
    return p;
}

bool HasParticleSystem(const char* szName)
{
    return g_pManager && szName && g_pManager->m_Templates.count(ZUB::InternedStr(szName)) != 0;
}

void ReleaseInstance(IRenderObj* p)
{
    if (auto* r = dynamic_cast<RenderObj*>(p)) {
        if (g_pManager)
            g_pManager->m_ReleaseList.push_back(r);
        else
            delete r;
    }
}

void ReloadParticleSystem(const char* szName, RenderObj* pTemplate)
{
    if (!g_pManager || !pTemplate)
        return;
    const ZUB::InternedStr name(szName);
    auto path = g_TemplatePaths.find(name);
    const std::string file = path != g_TemplatePaths.end() ? path->second : std::string(szName) + ".par.xml";
    RenderObj* pNew = g_pManager->LoadFile(file.c_str());
    if (g_bLastOpenFailed)
        ZUB_LOG_INFO(ZUB::g_dcDebug, "Reloading of particle system %s failed", szName);
    else
        pTemplate->LoadFrom(pNew);
    delete pNew;
}

void ReloadAll()
{
    if (!g_pManager)
        return;
    // The templates and the live set belong to the manager lock, the
    // particles being stepped to the frame lock: both, in their order.
    std::lock_guard<std::mutex> manager(ManagerLock());
    std::lock_guard<std::mutex> frame(FrameLock());
    for (auto& [name, p] : g_pManager->m_Templates)
        ReloadParticleSystem(name.c_str(), p);
    for (RenderObj* p : g_pManager->m_Live)
        p->Reload();
}

void Tick(int32_t now)
{
    if (!g_pManager)
        return;
    std::vector<RenderObj*> live;
    {
        std::lock_guard<std::mutex> lock(ManagerLock());
        const Mat4& cam = g_pManager->m_Camera;
        const float c = std::clamp(static_cast<float>(g_RainOffsetVar.m_nValue) * 0.01f, -1.0f, 1.0f);
        const Vec3 v = Normalize(Vec3{cam.m[0][0], cam.m[0][1], cam.m[0][2]} * c - Vec3{cam.m[2][0], cam.m[2][1], cam.m[2][2]});
        const float h = v.x * v.x + v.y * v.y;
        if (std::fabs(h) > 1e-6f)
            g_RainAngle = static_cast<int32_t>(std::asin(std::clamp(v.x / std::sqrt(h), -1.0f, 1.0f)) * 57.2957795f);
        g_RainTilt = std::sqrt(h);
        g_RainIntensity = std::clamp(static_cast<float>(g_RainIntensityVar.m_nValue) * 0.01f, 0.0f, 1.0f);
        g_RainOffset = c;

        for (RenderObj* p : g_pManager->m_ReleaseList) {
            g_pManager->m_Live.erase(p);
            delete p;
        }
        g_pManager->m_ReleaseList.clear();
        live.assign(g_pManager->m_Live.begin(), g_pManager->m_Live.end());
    }
    g_FrameClock = now;
    {
        std::lock_guard<std::mutex> lock(FrameLock());
        for (RenderObj* p : live) {
            const int64_t rate = p->GetSimulFps();
            auto nextTime = [&] {
                return int64_t(p->GetStartFrame()) * 1000 / rate + (int64_t(p->GetFrameCount()) + 1) * 1000 / rate;
            };
            for (int64_t steps = 0; nextTime() <= now; ++steps) {
                if (steps >= rate) {
                    // After a clock jump: skip what one second of steps did
                    // not reach, keeping the frame count continuous.
                    const int64_t due = int64_t(now) * rate / 1000 - (int64_t(p->GetStartFrame()) + p->GetFrameCount());
                    if (due > 0)
                        p->SetStartFrame(static_cast<int32_t>(p->GetStartFrame() + due));
                    break;
                }
                const int32_t frame = p->GetStartFrame() + p->GetFrameCount() + 1;
                if (!p->Step(frame, static_cast<int32_t>(nextTime())))
                    break;
            }
        }
    }
    g_pManager->m_CurrentTime = now;
}

void DestroyManager()
{
    delete g_pManager;
    g_pManager = nullptr;
    g_TemplatePaths.clear();
    DestroyBehaviorRegistry();
}

int32_t GetDensity() { return g_pManager ? g_pManager->m_Density : 100; }
void SetDensity(int32_t n)
{
    if (g_pManager)
        g_pManager->m_Density = std::max(n, 0);
}
void SetDetail(int32_t nPerMille)
{
    if (g_pManager)
        g_pManager->m_Detail = std::clamp(nPerMille, 0, 1000);
}
int32_t GetDetail() { return g_pManager ? g_pManager->m_Detail : 0; }
size_t GetLiveCount() { return g_pManager ? g_pManager->m_Live.size() : 0; }
void ResetTime()
{
    if (g_pManager)
        g_pManager->m_CurrentTime = 0;
}
void ForgetLiveInstances()
{
    if (!g_pManager)
        return;
    std::lock_guard<std::mutex> lock(ManagerLock());
    g_pManager->m_Live.clear();
}

void ListParticleFiles(const char* szFolder, std::vector<std::string>& out)
{
    out.clear();
    ZUB::FS::ListFilesRecursive(szFolder, "*.par.xml", out);
    std::sort(out.begin(), out.end());
}

namespace {

class ParticleProgressiveLoad final : public ZUB::IProgressiveLoad {
public:
    void Init() override
    {
        g_PartShutdownTime = g_PartShutdownTime_Var();
        InitManager();
    }
    bool Step() override
    {
        if (!m_bStarted) {
            m_bStarted = true;
            ListParticleFiles(m_Folder.c_str(), m_Files);
            m_nNext = 0;
        } else if (m_nNext < m_Files.size()) {
            LoadParticleSystem(m_Files[m_nNext++].c_str());
        }
        if (m_nNext >= m_Files.size())
            m_bDone = true;
        // Each step lists the folder or reads one file: progress, also when
        // the folder is empty or a file is refused (the loader logs it).
        // A false here would end the loading screen as failed.
        return true;
    }
    bool IsDone() override { return m_bDone; }
    void Done() override {}

private:
    static int32_t g_PartShutdownTime_Var() { return ZAD::g_PartShutdownTime.m_nValue; }
    std::string m_Folder = "Particles";
    bool m_bStarted = false;
    std::vector<std::string> m_Files;
    size_t m_nNext = 0;
    bool m_bDone = false;
};

} // namespace

ZUB::IProgressiveLoad* CreateParticleLoader() { return new ParticleProgressiveLoad; }

} // namespace ZAD::Particles
