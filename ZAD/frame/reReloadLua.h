// Hot reload: script globals that drop what the renderer holds for a file
// changed on disk, so that the next frame loads it again. The scripts'
// FileSystemChanged calls them with each changed file's engine path and
// kind of change (the kind is passed through and not used).
// Paths are taken as the change notifications report them: any case, '/'
// or '\' between folders, a leading "AppData/" (the per-user folder that
// shadows the game's data) dropped, game-folder paths ("Data/...") as they are.
//   ReloadEntity(path, kind): path ".../<stem>.ent.xml.reload" drops the
//     render data of every state of every entity whose name begins with the stem (any case), meshes and materials included.
//   ReloadEntityComponent(path, kind): path "<file>" drops the
//     render data of every state whose mesh (meshes released) or material
//     (materials released) is that file (any case).
//   ReloadTexture(path, kind): releases the texture manager's texture of
//     the path; it loads again when next used.
//   EntityIsErrorState(entity, state): whether the state shows the error
//     render data.
// Render objects already released are collected first (the collector the
// frame installs), so none of them keeps drawing what is dropped.
#pragma once

struct lua_State;

namespace ZAD {

class RenderObjGC;

void SetReloadCollector(RenderObjGC* pCollector);
// The C++ forms of the globals; each returns how many states it dropped.
int ReloadEntityFiles(const char* szPath);
int ReloadEntityComponentFiles(const char* szPath);
bool ReloadTextureFile(const char* szPath);
void RegisterMeshReloadLua(lua_State* L);

} // namespace ZAD
