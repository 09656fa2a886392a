// Particles in the engine's frames: the particle renderer made on the
// device, the particle clock, the build and submission of every queued
// system after each plain view is collected, the commit of what was built
// before the frame that uses it is drawn, and the render objects of game
// objects that show a particle file.
//
// Per frame:
//   build half, before a plain view's objects are collected (frame hook
//   BeforeFrame): the particle clock advances the manager
//   (ParRenderer::Update) and the view's camera becomes the one systems are
//   sorted and faced by;
//   build half, after they are collected (AfterFrame): ParRenderer::Prepare
//   under the particle frame lock builds the systems the views queued and
//   files their operations in the views' main queues, where the scene pass
//   draws them with the alpha-blended entries, after the opaque objects,
//   the terrain and the water; the vertices go to the device thread as a
//   deferred upload when built on the build thread;
//   device thread (render hooks): ParRenderer::EndFrame commits what was
//   built and empties the frame list, with zad.RenderMT 1 at the frame's
//   begin (the build thread waits until the device thread has taken the
//   frame over, so the build is whole and its upload already drained),
//   without it when the main scene pass begins (the build of the frame ran
//   after the frame's begin).
//   Frames cleared by the engine (Engine::ClearFrames) end what was built
//   for them the same way: they are never drawn, and the objects in the
//   frame list may be destroyed next.
#pragma once

#include <cstdint>

namespace gfx {
class Device;
}
namespace ZOK {
class GameObject;
}

namespace ZAD {

class IEngineServices;
class IRenderObj;

// Makes the particle renderer (zad.MaxParticles read now) and hooks it into
// the engine's frames; a second call does nothing.
void StartParticleDrawing(gfx::Device* pDevice, IEngineServices* pEngine);
// Unhooks and destroys the renderer.
void StopParticleDrawing();
bool IsParticleDrawingStarted();

// The render kind of a game object for the views: 1 for an object that
// shows a particle file (visual class 1), 2 for a trail (visual class 2),
// else 0.
int ParticleRenderKind(ZOK::GameObject* pObject);
// The particle render object of an object that shows a particle file: a
// live instance of its system, created at the object's birth time and
// bound to the object; null when no system of that name is loaded or no
// renderer exists.
IRenderObj* CreateParticleRenderObj(ZOK::GameObject* pObject);

// The particle clock of the frames: game time with zad.ParticlesGameTime,
// else real time (both from the camera clocks).
int32_t GetParticleClock();

} // namespace ZAD
