/*
 * Turns a Granny file into an animation with a length in whole milliseconds; the cache opens the
 * file by name, loads it and hands the object out only when both steps succeeded.
 */
#include "ZAD/mesh/reGrannyAnim.h"

#include <cmath>

#include "ZAD/mesh/reGrannyCore.h"
#include "ZAD/mesh/reGrannyReader.h"

namespace ZAD {

bool GrannyAnim::Load(ZUB::IBlock* pBlock, const char* szPath)
{
    std::unique_ptr<GrannyFileInfo> pFile = ReadGrannyFile(pBlock, "ZAD/reGrannyAnim");
    return pFile && LoadFromInfo(std::move(pFile), szPath);
}

bool GrannyAnim::LoadFromInfo(std::unique_ptr<GrannyFileInfo> pFile, const char* szPath)
{
    if (!pFile || pFile->m_Animations.empty())
        return false;
    if (pFile->m_Animations.size() > 1)
        ZUB_LOG_ERROR(g_dcGrAnim, "GrannyAnim::Load: Multiple or zero animations found in %s\n", szPath ? szPath : "");
    m_pFile = std::move(pFile);
    // Points into the file data just moved into m_pFile, so it is valid only as long as that is
    // kept.
    m_pAnimation = &m_pFile->m_Animations[0];
    // Whole milliseconds; a length no int32 holds (or not a number) is
    // clamped rather than converted out of range.
    const double fMs = std::trunc(double(m_pAnimation->m_Duration * 1000.0f));
    // The negated test also catches NaN, which gives 0 like a negative length; 1.2345 seconds give
    // 1234.
    m_nDuration = !(fMs > 0.0) ? 0 : fMs >= 2147483647.0 ? INT32_MAX : int32_t(fMs);
    m_FileName = szPath ? szPath : "";
    return true;
}

bool GrannyAnimCache::CreateObject(const char* const& szName, ZUB::RCPtr<IRenderAnim>& value, NoCreateArg)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (!Granny::OpenFile(szName, pBlock))
        return false;
    ZUB::RCPtr<GrannyAnim> pAnim(new GrannyAnim());
    if (!pAnim->Load(pBlock.Get(), szName))
        return false;
    value = pAnim;
    return true;
}

} // namespace ZAD
