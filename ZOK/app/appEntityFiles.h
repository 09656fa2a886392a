// The texture files of an entity's materials, as the scripts' GetEntityFiles
// lists them: the renderer, once its material cache exists, installs a lister
// that names the files every texture slot of a material (on every layer)
// uses. Without one the texture list is empty.
#pragma once

#include <string>
#include <vector>

namespace ZOK {

using MaterialTextureLister = void (*)(const char* szMaterialFile, std::vector<std::string>& out);
void SetMaterialTextureLister(MaterialTextureLister pfnLister);
MaterialTextureLister GetMaterialTextureLister();

} // namespace ZOK
