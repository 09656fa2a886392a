// The scripts' side of the localised texts: the translator the base
// library asks (the scripts' global TranslateText) and the script globals
// Translate, Translatef, TranslateTuple and UseAltLanguage.
#pragma once

#include "extern/lua/lua.hpp"

namespace ZOK {

// Installs the translator of ZUB::ITranslationTable: the global function
// TranslateText called with the text as its one string argument in a
// protected call under the game lock.
void InstallScriptTranslator();
// Registers the four script globals and installs the translator.
void RegisterLocLua(lua_State* L);

} // namespace ZOK
