// A ".gr2" model built in memory for the runtime's benchmark and its
// thread test: a chain of bones "Bone0", "Bone1", ... each the child of the
// one before and a step above it along y, one model "Unit", and animations
// with one track group "Unit" of one track per bone.
#pragma once

#include <string>
#include <utility>

#include "ZAD/mesh/reGrannyFile.h"

namespace grannychain {

inline ZAD::GrannyFileInfo ChainFile(int nBones, float fStep)
{
    ZAD::GrannyFileInfo file;
    ZAD::GrannySkeleton skeleton;
    for (int b = 0; b < nBones; ++b) {
        ZAD::GrannyBone bone;
        bone.m_Name = "Bone" + std::to_string(b);
        bone.m_nParent = b - 1;
        bone.m_Local.m_Position[1] = fStep;
        skeleton.m_Bones.push_back(bone);
    }
    file.m_Skeletons.push_back(skeleton);
    ZAD::GrannyModel model;
    model.m_Name = "Unit";
    model.m_nSkeleton = 0;
    file.m_Models.push_back(model);
    return file;
}

// Adds an animation of the chain; fillTrack(track, bone) sets the curves of
// each bone's track.
template <class F>
void AddChainAnimation(ZAD::GrannyFileInfo& file, int nBones, float fDuration, F fillTrack)
{
    ZAD::GrannyAnimation animation;
    animation.m_Duration = fDuration;
    ZAD::GrannyTrackGroup group;
    group.m_Name = "Unit";
    for (int b = 0; b < nBones; ++b) {
        ZAD::GrannyTransformTrack track;
        track.m_Name = "Bone" + std::to_string(b);
        fillTrack(track, b);
        group.m_Tracks.push_back(std::move(track));
    }
    animation.m_TrackGroups.push_back(std::move(group));
    file.m_Animations.push_back(std::move(animation));
}

} // namespace grannychain
