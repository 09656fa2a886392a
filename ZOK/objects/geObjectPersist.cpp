// Saved object records.
#include "ZOK/objects/geObject.h"

namespace ZOK {

ZUB::ErrorCategory GameObject::Persist(ZUB::IPersistStream*)
{
    return ZUB::SetError(ZUB::g_szPersistError, "game object records are not saved or loaded yet");
}

} // namespace ZOK
