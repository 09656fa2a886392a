// ZAD/ui: what is drawn for the player and the developer over and into
// the scene - the interface layer, text and fonts, the cursor, the
// minimap, videos, value graphs, code renderables and debug drawing. It
// uses ZAD/scene and the resources, and of the drawing folders ZAD/terrain
// only (the minimap shows the terrain's baked texture). Start here.
//
// The interface layer: the retained-mode 2-D drawing the scripts drive.
//
// Scripts and a few engine parts add drawing commands (images, solid
// rectangles and triangles, lines, text, textures, the minimap) to one
// command list. The list is rebuilt only on request (Invalidate): the next
// Update clears it and asks every registered IUILRenderer, layer by layer,
// to fill it again. Every frame Render places new images into one shared
// texture page (uiImages.cpp), advances animated images and transitions
// (uiTransitions.cpp), turns the commands into vertex batches, clipped on
// the CPU, and draws them over the finished frame (uiBatches.cpp).
//
// The page is split in two: text on the left (the text module fills it
// through TextHooks), images on the right. Anything drawn from the page
// (images, text, solid shapes and lines, which sample the page's white
// texels) shares one vertex buffer and one draw call per run; commands with
// a texture of their own break the run.
//
// Locks: the interface lock (recursive) guards the command list, batches,
// clip rectangle, image registry and transition table. Update takes the
// game lock before it; every path that holds both takes them in that order.
// The current colour is a plain word, read and written without the lock.
//
// Threads: Update on the game-update side; Render on the device thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "Platform/ptSync.h"
#include "ZUB/core/crBox.h"

namespace ZAD {

class BinkWrapper;
class RectPacker;

// One content provider of the interface: Render adds its commands. The
// interface owns registered renderers and deletes them at Shutdown.
class IUILRenderer {
public:
    virtual void Render() = 0;
    virtual ~IUILRenderer() = default;
};

namespace UIL {

enum CommandKind : int32_t {
    kCmdImage = 0,
    kCmdText = 1,
    kCmdSolidRect = 2,
    kCmdMinimap = 3,
    kCmdTexture = 4,
    kCmdSolidTriangle = 5,
    kCmdVideoFrame = 6,
    kCmdLine = 7,
};

// Transition flags.
enum : uint32_t {
    kTrColor = 0x01,
    kTrRect = 0x04,
    kTrDestRect = 0x08,
    kTrClipRect = 0x10,
    kTrAlpha = 0x20,
    kTrKeep = 0x40,
    kTrFinished = 0x80,
};

constexpr int kTransitionSlots = 2048;

// A timed interpolation of a rectangle, a colour and an alpha value; every
// command added while it is current carries it.
struct Transition {
    uint32_t m_nFlags = 0;
    ZUB::Box m_LayoutRect{{0, 0}, {0, 0}};
    ZUB::Box m_FromRect{{0, 0}, {0, 0}};
    ZUB::Box m_ToRect{{0, 0}, {0, 0}};
    ZUB::Box m_ClipRect{{0, 0}, {0, 0}};
    uint32_t m_nFromColor = 0xFFFFFFFF;
    uint32_t m_nToColor = 0xFFFFFFFF;
    int16_t m_nAlphaFrom = 0;
    int16_t m_nAlphaTo = 0;
    uint32_t m_nStart = 0;
    int32_t m_nPaused = -1;
    uint32_t m_nDuration = 500;
    uint8_t m_bStarted = 0;
    float m_fProgress = 0.0f;
};

// Animation flags.
enum : uint16_t { kAnimRevert = 1, kAnimReverse = 2 };

// An image command whose image is a grid of frames following the clock.
struct ImageAnimation {
    uint16_t m_nFlags = 0;
    uint16_t m_nRows = 1;
    uint16_t m_nColumns = 1;
    uint16_t m_nLoops = 0;
    uint16_t m_nStartFrame = 1;
    uint16_t m_nFramesPerSecond = 24;
    uint32_t m_nStartTime = 0;
    int16_t m_nCurrentFrame = -1;

    // Rows and columns, 0 taken as 1 (a grid of no cells has one frame).
    int Rows() const { return m_nRows ? m_nRows : 1; }
    int Columns() const { return m_nColumns ? m_nColumns : 1; }
};

struct Command {
    int32_t m_nKind = kCmdImage;
    int32_t m_nIndex = 0;
    gfx::Texture* m_pTexture = nullptr;
    int32_t m_nTextureId = -1;
    void* m_pVideo = nullptr;
    uint32_t m_nColor = 0;
    int32_t m_nRotation = 0;
    ZUB::Box m_Dest{{0, 0}, {0, 0}};
    ZUB::Box m_Source{{0, 0}, {0, 0}};
    ZUB::Box m_Clip{{0, 0}, {0, 0}};
    Transition* m_pTransition = nullptr;
    std::unique_ptr<ImageAnimation> m_pAnimation;
};

// 24 bytes; the vertex layout reads the first 20.
struct Vertex {
    float x;
    float y;
    float u;
    float v;
    uint32_t color;
    uint32_t pad;
};
static_assert(sizeof(Vertex) == 24);

// Grows without clearing: every vertex is written when it is added.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};
using VertexArray = std::vector<Vertex, UninitialisedAllocator<Vertex>>;

enum BatchType : int32_t {
    kBatchTriangles = 0,
    kBatchLines = 1,
    kBatchMinimap = 2,
    kBatchTexture = 3,
    kBatchVideo = 4,
};

struct Batch {
    int32_t m_nType = kBatchTriangles;
    int32_t m_nFirst = 0;
    int32_t m_nCount = 0;
    ZUB::Box m_Dest;
    ZUB::Box m_Clip;
    ZUB::Box m_Source;
    int32_t m_nSourceWidth = 0;
    int32_t m_nSourceHeight = 0;
    gfx::Texture* m_pTexture = nullptr;
    void* m_pVideo = nullptr;
    uint32_t m_nColor = 0;
    int32_t m_nRotation = 0;
};

// What the text module plugs in: it keeps the text cache on the page's
// left part. All optional; run under the interface lock.
struct TextHooks {
    // After images are placed; bPageRemade: the page copy was cleared.
    void (*m_pfnUpdateCache)(bool bPageRemade) = nullptr;
    // A text entry drawn from a texture of its own: true with the texture and
    // its size.
    bool (*m_pfnOwnTexture)(int nEntry, gfx::Texture** ppTexture, int* pnWidth, int* pnHeight) = nullptr;
    // Emits the page quads of a text command with EmitPageQuad.
    void (*m_pfnEmit)(const Command& c, const ZUB::Box& dest, const ZUB::Box& clip, uint32_t nColor) = nullptr;
    // A device reset dropped the page: everything must be rasterised again.
    void (*m_pfnDeviceReset)() = nullptr;
};
void SetTextHooks(const TextHooks& hooks);

// Start and stop ----------------------------------------------------------------
// After the render device exists; false when the module cannot start.
bool Init();
void Shutdown();
bool IsInitialised();
// Registered with the render device's lost and reset callbacks by Init:
// the GPU page is released before a reset; after it, the vertex buffer is
// dropped and every image placed again at the next render.
void OnDeviceLost();
bool OnDeviceReset();

// Per frame ----------------------------------------------------------------------
// Rebuilds the command list when asked; runs the transitions. At most once
// per engine frame number.
void Update();
// Device thread, inside the scene, after the 3-D frame: places images,
// advances animations, builds and draws the batches.
void Render();

// Renderer registry ------------------------------------------------------------------
void RegisterRenderer(int nLayer, IUILRenderer* pRenderer);
void Invalidate();

// Drawing state ------------------------------------------------------------------------
uint32_t GetColor();
void SetColor(uint32_t nArgb);
void GetClipRect(ZUB::Box* pOut);
// Max x of -1: no clipping (max 10,000,000).
void SetClipRect(const ZUB::Box& box);
void GetScreenRect(ZUB::Box* pOut);
void GetSafeArea(ZUB::Box* pOut);
bool HasVideoFrame();
void ResetImagePlacement();

// Adding commands ------------------------------------------------------------------------
void DrawImage(const ZUB::Box& source, const ZUB::Box& dest, int nImage, uint32_t nColor, int nRotation,
               ImageAnimation* pAnimation);
void DrawNamedImage(const char* szName, const ZUB::Box& dest, const ZUB::Box& source, uint32_t nColor,
                    int nRotation, ImageAnimation* pAnimation);
void DrawTexture(int32_t nTextureId, const ZUB::Box& dest, uint32_t nColor);
void DrawSolidRect(const ZUB::Box& box, uint32_t nColor);
void DrawSolidTriangle(const ZUB::Point& a, const ZUB::Point& b, const ZUB::Point& c, uint32_t nColor);
void DrawLine(const ZUB::Point& a, const ZUB::Point& b, uint32_t nColor);
void DrawMinimap(const ZUB::Box& box);
// A video's current frame in the box; sets the video-frame flag.
void DrawVideoFrame(const ZUB::Box& box, BinkWrapper* pVideo, uint32_t nColor);
// Drops every command and batch that draws the video (it is going away).
void ForgetVideo(const BinkWrapper* pVideo);
// Appends a command filled by the caller (the text module's text commands):
// the current clip rectangle and transition are copied into it.
void AddCommand(Command&& c);

// Colour conversions: all values 0..255.
void RGBtoHSV(int r, int g, int b, int* h, int* s, int* v);
void HSVtoRGB(int h, int s, int v, int* r, int* g, int* b);

// 100 x used / total area of the packer; 0 when it does not exist.
int ImageCacheUsage();
int TextCacheUsage();

// Images (uiImages.cpp) -------------------------------------------------------------------
int GetImageID(const char* szName);
int FindOrAddImage(const std::string& lowerName);
bool HasImage(const char* szName);
ZUB::Box MeasureImage(const char* szName);
bool RefetchImage(const char* szName, const char* szFile);
ZUB::Box GetCenterRectangle(const char* szFile);
void DrawFrame(const ZUB::Box& dest, const char* szName, const ZUB::Box& centre, bool bStretch, bool bSkipCentre);
void PlaceImages(bool* pbRemade);
bool PlaceImage(int nImage, bool bForce);
bool ReadImageFile(const char* szPath, std::vector<uint8_t>& out);
bool ReadImageInfo(const char* szName, int* pnWidth, int* pnHeight, std::vector<uint8_t>* pData);
// Width and height of a file's image from its bytes (stb_image, else the DDS
// header); false for neither, or a DDS size outside 1..16384 (logged).
bool ImageInfoFromBytes(const char* szName, const uint8_t* pData, size_t nSize, int* pnWidth, int* pnHeight);

// Batches (uiBatches.cpp) -----------------------------------------------------------------
void BuildBatches();
void DrawBatches();
// During BuildBatches: a page quad from dest pixels and page texels, clipped.
void EmitPageQuad(const ZUB::Box& dest, const ZUB::Box& texels, const ZUB::Box& clip, uint32_t nColor);
bool ClipSpan(int nClipMin, int* p0, int* p1, int* t0, int* t1, int nClipMax);
struct FPoint {
    float x;
    float y;
};
int Outcode(const FPoint& p, const FPoint& clipMin, const FPoint& clipMax);
bool ClipLine(FPoint& a, FPoint& b, const ZUB::Box& clip);
int ClipPolygonByLine(const FPoint* pIn, FPoint* pOut, int nCount, float a, float b, float c);

// Transitions and animations (uiTransitions.cpp) ------------------------------------------
int CreateTransition(Transition* pRecord);
void CancelTransition(int nIndex);
void SetCurrentTransition(int nIndex);
void PauseTransition(int nIndex);
void ResumeTransition(int nIndex);
void ChangeTransition(int nIndex, const Transition& n);
bool GetTransitionRect(int nIndex, ZUB::Box* pOut, uint32_t nTime);
float TransitionProgress(uint32_t nTime, const Transition& t);
int CountFreeTransitions();
void UpdateTransitions();
void ApplyTransition(const Transition& t, ZUB::Box& dest, ZUB::Box& clip, uint32_t& nColor);
ZUB::Box MapRect(const ZUB::Box& current, const ZUB::Box& from, const ZUB::Box& box);
// Brings every animated image command's frame up to the clock.
void AdvanceAnimations();
// The frame of an animation at a clock reading (ms).
int AnimationFrame(const ImageAnimation& a, uint32_t nClock);

// Clocks: the scripts' "now" (creation, change, pause, resume), the game
// session's script clock (the per-update pass) and its real time (the
// animations). Replaceable for tests and hosts without a session.
struct Clocks {
    uint32_t (*m_pfnScriptNow)() = nullptr;
    uint32_t (*m_pfnSessionClock)() = nullptr;
    uint32_t (*m_pfnRealTime)() = nullptr;
};
void SetClocks(const Clocks& clocks);
uint32_t ScriptNow();

// Inspection (tests, the text module) -------------------------------------------------------
Platform::CriticalSection& Lock();
const std::vector<Command>& Commands();
const std::vector<Batch>& Batches();
RectPacker* ImagePacker();
RectPacker* TextPacker();
gfx::Texture* PageCopy();
gfx::Texture* GpuPage();
int ImageCount();
int PlacedImageCount();
// Page slot (or -1) and own texture of an image.
int ImageSlot(int nImage);
gfx::Texture* ImageTexture(int nImage);
int PageWidth();
int PageHeight();
int StageWidth();
int StageHeight();
bool IsChanged();
void MarkChanged();
int VertexBufferSize();
// The vertices of the last build, as written to the vertex buffer.
const VertexArray& BuiltVertices();
int BuiltVertexCount();

} // namespace UIL
} // namespace ZAD
