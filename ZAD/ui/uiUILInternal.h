// The interface layer's module state, shared by its source files
// (zadUIL.cpp, uiImages.cpp, uiBatches.cpp, uiTransitions.cpp).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/ui/uiRectPacker.h"
#include "ZAD/ui/zadUIL.h"
#include "ZUB/core/crRefCounted.h"

namespace ZAD::UIL {

struct ImageRecord {
    std::string m_Name; // lower case
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nSlot = -1;
    gfx::Ref<gfx::Texture> m_pOwnTexture;
    std::vector<uint8_t> m_Data; // the file's bytes until its pixels are placed
    bool m_bHasData = false;
    int32_t m_nArea = 0;
};

struct State {
    bool m_bInit = false;
    std::vector<Command> m_Commands;
    std::vector<Batch> m_Batches;
    // Owned; a program that never shuts the interface down still frees them
    // with the module state at exit.
    std::vector<std::vector<std::unique_ptr<IUILRenderer>>> m_Renderers;

    ZUB::Box m_Clip;
    Transition* m_pCurrentTransition = nullptr;
    int m_nCurrentFont = 0;

    std::atomic<bool> m_bRebuild{false};
    std::atomic<bool> m_bChanged{true};
    bool m_bVideoFrame = false;
    int64_t m_nLastFrame = -1;

    // The page.
    int m_nPageWidth = 2048;
    int m_nPageHeight = 1024;
    int m_nTextWidth = 1024;
    gfx::Ref<gfx::Texture> m_pPageCopy;
    gfx::Ref<gfx::Texture> m_pGpuPage;
    bool m_bPageDirty = false;
    std::unique_ptr<RectPacker> m_pImagePacker;
    std::unique_ptr<RectPacker> m_pTextPacker;
    std::vector<ImageRecord> m_Images;
    std::map<std::string, int> m_ImageMap;
    int m_nPlaced = 0;
    std::map<std::string, ZUB::Box> m_CentreCache;

    // Transitions.
    std::unique_ptr<Transition> m_Transitions[kTransitionSlots];
    int m_nFreeHint = 1;
    int m_nHighestLive = 0;

    // Drawing.
    gfx::Ref<gfx::Layout> m_pLayout;
    std::unique_ptr<VertexBuffer> m_pVertices;
    int m_nVertexCapacity = 0;
    int m_nBuiltVertices = 0;
    ZUB::RCPtr<Shader> m_pShader;
    ParamHandle m_hTex = 0;
    VertexArray m_Build;
    size_t m_nBuild = 0; // the array being built
    int m_nOpenFirst = 0;
    int m_nOpenType = -1; // -1 none, else kBatchTriangles or kBatchLines
    float m_fScaleX = 0.0f;
    float m_fScaleY = 0.0f;
    float m_fScaleU = 0.0f;
    float m_fScaleV = 0.0f;

    TextHooks m_Text;
    Clocks m_Clocks;
};

State& S();
Platform::CriticalSection& InterfaceLock();
gfx::Device* Device();
// The first render window's size (the back buffer's), 1024 x 768 without a
// device.
void ScreenSize(int& nWidth, int& nHeight);
uint32_t SessionClock();
uint32_t RealTime();
// Removes the transition from every command that carries it.
void DetachTransition(const Transition* pTransition);
void ResetTransitionTable();
void DropImages();

} // namespace ZAD::UIL
